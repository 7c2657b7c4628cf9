#pragma once
// The command dispatcher: a pure function of (name, payload, state) to one answer.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "lib/json_util.h"

namespace pelvaro {

struct Answer {
  enum class Kind { Json, Bytes, Error };
  Kind kind = Kind::Json;
  std::string body;  // JSON text, raw bytes, or the error text

  static Answer json_text(std::string t) { return {Kind::Json, std::move(t)}; }
  static Answer bytes(std::string b) { return {Kind::Bytes, std::move(b)}; }
  static Answer error(std::string e) { return {Kind::Error, std::move(e)}; }
  bool ok() const { return kind != Kind::Error; }
};

// The payload of one call: a JSON value, or raw bytes (which the page never sends).
struct Payload {
  json value = json::object();
  bool is_bytes = false;
  static Payload of(json v) { return Payload{std::move(v), false}; }
  static Payload raw_bytes() { return Payload{json(), true}; }
};

struct Context {
  db::DbState* db = nullptr;  // managed state placed by start-up
};

// Thrown by an argument reader; the dispatcher turns it into the argument error.
struct ArgRefused {
  std::string message;
};

// A path the command cannot use (it holds a NUL, which no file name can), or an exception that
// escaped the operation. Either becomes the command's own error text, never the end of the process.
struct Failure {
  std::string cause;
  std::string key;   // the argument holding the refused path; empty for an escaped exception
  std::string path;  // the refused path itself
  bool refused_path() const { return !key.empty(); }
};
inline constexpr const char* kNulPathCause = "path contains a NUL character";

// Reads a command's arguments by key, in the order the handler asks for them.
class Args {
 public:
  Args(const std::string& command, const Payload& payload) : command_(command), payload_(payload) {}

  std::string text(const char* key) const;
  // Texts naming files or folders: one holding NUL is refused with the command's failure text.
  std::string path(const char* key) const;
  std::vector<std::string> path_list(const char* key) const;
  // A program the user named: one holding NUL names no program, as if it were not given.
  std::optional<std::string> opt_program_path(const char* key) const;
  std::optional<std::string> opt_text(const char* key) const;
  bool boolean(const char* key) const;
  float f32(const char* key) const;
  int32_t i32(const char* key) const;
  std::optional<uint32_t> opt_u32(const char* key) const;
  std::vector<std::string> text_list(const char* key) const;
  std::optional<std::map<std::string, std::string>> opt_text_map(const char* key) const;
  json value(const char* key) const;
  // A required value that a custom reader turns into a record; `read` returns an error text on refusal.
  template <typename T, typename F>
  T record(const char* key, F read) const {
    const json& v = required(key);
    std::string err;
    auto r = read(v, err);
    if (!r) refuse(key, err);
    return std::move(*r);
  }
  db::DbState& state(const Context& ctx) const;

  [[noreturn]] void refuse(const char* key, const std::string& reason) const;

 private:
  const json* find(const char* key) const;
  const json& required(const char* key) const;
  const std::string& command_;
  const Payload& payload_;
};

using Handler = std::function<Answer(const Args&, const Context&)>;
// The command's error text for a failure; it may read the arguments again.
using FailureText = std::function<std::string(const Args&, const Failure&)>;
struct Command {
  Handler run;
  FailureText failure;  // none: the cause alone
};
using CommandTable = std::map<std::string, Command, std::less<>>;

// The failure text "PREFIX" + cause, for every failure of the command.
FailureText failure_prefix(std::string prefix);
// Input paths and escaped exceptions get `input`, a refused output path gets `output`.
FailureText failure_prefixes(std::string input, std::string output);
// The cause of an exception that escaped an operation.
std::string describe_exception(const std::exception& e);

// The table of all connected commands.
const CommandTable& commands();

// Answers one call, or nothing when the name is not a command (the shell then answers
// `not_found_text`).
std::optional<Answer> dispatch(const std::string& name, const Payload& payload, const Context& ctx);
std::string not_found_text(const std::string& name);

// Answers as the page receives them: `dispatch`, with an unknown name answered by the shell's text.
Answer invoke(const std::string& name, const Payload& payload, const Context& ctx);

// Helpers for handlers.
Answer answer_path(const std::string& path);
// An operation's output path, or its error text.
Answer answer_path_or_error(const std::expected<std::string, std::string>& r);
template <typename T>
Answer answer_or_error(const std::expected<T, std::string>& r, auto to_json) {
  if (!r) return Answer::error(r.error());
  return Answer::json_text(dump_compact(to_json(*r)));
}

// Registration of each module's commands.
void add_inline_commands(CommandTable& t);
void add_store_commands(CommandTable& t);
void add_pdf_commands(CommandTable& t);      // info, merge, split, organise
void add_stamp_commands(CommandTable& t);    // watermark, metadata, pdf to text
void add_image_commands(CommandTable& t);    // compression, images to pdf
void add_engine_commands(CommandTable& t);   // engine status, conversions, ocr

}  // namespace pelvaro
