/*
 * Holds the command table and the argument reader every command uses. The table is built once from
 * the six add_*_commands functions. dispatch finds a name in it, wraps the payload in Args and
 * runs the command. An ArgRefused from a missing or mistyped key is answered with its own message.
 * A Failure, such as a path holding NUL, or any other exception is worded by the command's failure
 * function when it has one, else by its raw cause. invoke turns an unknown name into an error.
 */
#include "lib/dispatch.h"

#include <cerrno>
#include <cxxabi.h>
#include <new>
#include <stdexcept>
#include <system_error>

#include "platform/fs.h"

namespace pelvaro {

namespace {

// A std::string can carry embedded NUL bytes, which a C path call would read as the end of the
// string.
bool holds_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

// These are the keys failure_prefixes treats as output paths.
bool is_output_key(const std::string& key) {
  return key == "outputPath" || key == "outputDir" || key == "outputBase";
}

}  // namespace

const json* Args::find(const char* key) const {
  // A bytes payload carries no keys, so any key lookup refuses the call.
  if (payload_.is_bytes) {
    refuse(key, "command " + command_ + " expected a value for key " + key +
                    " but the IPC call used a bytes payload");
  }
  // For a non-object payload, required keys are then refused as missing and optional ones come
  // back empty.
  if (!payload_.value.is_object()) {
    // A payload that is not an object holds no keys.
    return nullptr;
  }
  auto it = payload_.value.find(key);
  if (it == payload_.value.end()) return nullptr;
  return &*it;
}

// Always throws, which required relies on when it dereferences the pointer after calling it.
void Args::refuse(const char* key, const std::string& reason) const {
  throw ArgRefused{"invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + reason};
}

const json& Args::required(const char* key) const {
  const json* v = find(key);
  if (!v) refuse(key, "command " + command_ + " missing required key " + key);
  return *v;
}

std::string Args::text(const char* key) const {
  const json& v = required(key);
  if (!v.is_string()) refuse(key, invalid_type(v, "a string"));
  return v.get<std::string>();
}

std::string Args::path(const char* key) const {
  std::string p = text(key);
  // A NUL in a path throws a Failure, not an ArgRefused, so the command's failure function words
  // the message; the Failure carries both the key and the path.
  if (holds_nul(p)) throw Failure{kNulPathCause, key, p};
  return p;
}

std::vector<std::string> Args::path_list(const char* key) const {
  auto list = text_list(key);
  for (auto& p : list)
    if (holds_nul(p)) throw Failure{kNulPathCause, key, p};
  return list;
}

std::optional<std::string> Args::opt_program_path(const char* key) const {
  auto p = opt_text(key);
  // A program path with a NUL is dropped silently rather than failing the command, so the command
  // runs as if no custom path had been given.
  if (p && holds_nul(*p)) return std::nullopt;
  return p;
}

std::optional<std::string> Args::opt_text(const char* key) const {
  const json* v = find(key);
  // Absent and null both mean no value; any other non-string value refuses the call.
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) refuse(key, invalid_type(*v, "a string"));
  return v->get<std::string>();
}

bool Args::boolean(const char* key) const {
  const json& v = required(key);
  if (!v.is_boolean()) refuse(key, invalid_type(v, "a boolean"));
  return v.get<bool>();
}

float Args::f32(const char* key) const {
  const json& v = required(key);
  if (!v.is_number()) refuse(key, invalid_type(v, "f32"));
  // Any JSON number passes, integers included; it is read as a double and narrowed to float.
  return static_cast<float>(v.get<double>());
}

int32_t Args::i32(const char* key) const {
  const json& v = required(key);
  std::string err;
  auto r = read_i32(v, err);
  if (!r) refuse(key, err);
  return *r;
}

std::optional<uint32_t> Args::opt_u32(const char* key) const {
  const json* v = find(key);
  // Absent or null gives nullopt, which callers such as cmd_get_tasks replace with a default.
  if (!v || v->is_null()) return std::nullopt;
  std::string err;
  auto r = read_u32(*v, err);
  if (!r) refuse(key, err);
  return r;
}

std::vector<std::string> Args::text_list(const char* key) const {
  const json& v = required(key);
  if (!v.is_array()) refuse(key, invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (auto& e : v) {
    // The first entry that is not a string refuses the whole list.
    if (!e.is_string()) refuse(key, invalid_type(e, "a string"));
    out.push_back(e.get<std::string>());
  }
  return out;
}

std::optional<std::map<std::string, std::string>> Args::opt_text_map(const char* key) const {
  const json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_object()) refuse(key, invalid_type(*v, "a map"));
  std::map<std::string, std::string> out;
  for (auto it = v->begin(); it != v->end(); ++it) {
    if (!it.value().is_string()) refuse(key, invalid_type(it.value(), "a string"));
    out.emplace(it.key(), it.value().get<std::string>());
  }
  return out;
}

// Returns the value as it is, of any JSON type, null included.
json Args::value(const char* key) const { return required(key); }

db::DbState& Args::state(const Context& ctx) const {
  // This is an ArgRefused, so the message goes out unchanged and never through the command's
  // failure function.
  if (!ctx.db) throw ArgRefused{"state not managed for field `state` on command `" + command_ + "`"};
  return *ctx.db;
}

// A path answer is the path as a JSON string; for example /tmp/a.pdf becomes "/tmp/a.pdf" with the
// quotes.
Answer answer_path(const std::string& path) { return Answer::json_text(dump_compact(json(path))); }

Answer answer_path_or_error(const std::expected<std::string, std::string>& r) {
  if (!r) return Answer::error(r.error());
  return answer_path(*r);
}

FailureText failure_prefix(std::string prefix) {
  // Every failure, whatever its key, gets the same prefix before its cause.
  return [prefix = std::move(prefix)](const Args&, const Failure& f) { return prefix + f.cause; };
}

FailureText failure_prefixes(std::string input, std::string output) {
  return [input = std::move(input), output = std::move(output)](const Args&, const Failure& f) {
    // Picks `output` only for a refused path under outputPath, outputDir or outputBase. For
    // example, a NUL in outputDir gives output + cause, while a NUL in `file` or an escaped
    // exception gives input + cause.
    return (f.refused_path() && is_output_key(f.key) ? output : input) + f.cause;
  };
}

std::string describe_exception(const std::exception& e) {
  // Allocation and length failures are reported as the operating system's out-of-memory text
  // instead of the library's what() string.
  if (dynamic_cast<const std::bad_alloc*>(&e) || dynamic_cast<const std::length_error*>(&e))
    return platform::os_error(ENOMEM);
  if (auto* s = dynamic_cast<const std::system_error*>(&e)) {
    // Only generic and system category codes go through os_error; codes from other categories keep
    // their what() text.
    auto& cat = s->code().category();
    if (cat == std::generic_category() || cat == std::system_category()) return platform::os_error(s->code().value());
  }
  return e.what();
}

const CommandTable& commands() {
  // The table is built on the first call; a function-local static is initialised once, even with
  // concurrent callers. If a later add_* function used a name already present, its entry would
  // replace the earlier one.
  static const CommandTable table = [] {
    CommandTable t;
    add_inline_commands(t);
    add_store_commands(t);
    add_pdf_commands(t);
    add_stamp_commands(t);
    add_image_commands(t);
    add_engine_commands(t);
    return t;
  }();
  return table;
}

std::optional<Answer> dispatch(const std::string& name, const Payload& payload, const Context& ctx) {
  auto& t = commands();
  auto it = t.find(name);
  if (it == t.end()) return std::nullopt;
  const Command& cmd = it->second;
  // Args is given the table's key as the command name used in its refusal messages.
  Args args(it->first, payload);
  // A failure function that itself throws, for instance when it re-reads a missing argument, falls
  // back to the raw cause.
  auto failed = [&](const Failure& f) {
    if (!cmd.failure) return Answer::error(f.cause);
    try {
      return Answer::error(cmd.failure(args, f));
    } catch (...) {
      return Answer::error(f.cause);
    }
  };
  try {
    return cmd.run(args, ctx);
  } catch (const ArgRefused& r) {
    // A refused argument is answered with its message unchanged, never through the failure
    // function.
    return Answer::error(r.message);
  } catch (const Failure& f) {
    return failed(f);
  } catch (const std::exception& e) {
    // An escaped exception becomes a Failure with an empty key and path, and its cause comes from
    // describe_exception.
    return failed(Failure{describe_exception(e), {}, {}});
  } catch (abi::__forced_unwind&) {
    throw;  // a cancelled thread must finish unwinding
  } catch (...) {
    // A thrown value that is not a std::exception still gets an answer, with a fixed cause.
    return failed(Failure{"unknown failure", {}, {}});
  }
}

std::string not_found_text(const std::string& name) { return "Command " + name + " not found"; }

Answer invoke(const std::string& name, const Payload& payload, const Context& ctx) {
  auto a = dispatch(name, payload, ctx);
  // An unknown name is the only case where dispatch returns no answer; invoke turns it into an
  // error.
  if (!a) return Answer::error(not_found_text(name));
  return std::move(*a);
}

}  // namespace pelvaro
