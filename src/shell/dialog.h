#pragma once
// The open dialog's options and answers, and the canned answers that tests put in its place.
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/json_util.h"

namespace pelvaro::shell {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for every file
};

struct DialogOptions {
  bool multiple = false;
  bool directory = false;
  std::optional<std::string> title;
  std::vector<DialogFilter> filters;
};

// Reads the page's options object; a wrong type is an error text.
std::expected<DialogOptions, std::string> parse_dialog_options(const json& options);

// A glob for one extension that ignores letter case ("pdf" -> "*.[pP][dD][fF]").
std::string extension_pattern(const std::string& extension);

// Each path's size in bytes when it names a regular file (links followed), else nothing.
std::vector<std::optional<uint64_t>> file_sizes(const std::vector<std::string>& paths);

// The first `count` sizes as a JSON list of numbers and nulls (null also past the end of `sizes`).
json size_list(const std::vector<std::optional<uint64_t>>& sizes, size_t count);

// The page's answer for the chosen paths: {"selected": …, "sizes": […]}. `selected` is null when
// none was chosen, a list with `multiple`, else one path; `sizes` holds, for each chosen path in
// order, its size in bytes or null.
json dialog_answer(const DialogOptions& o, const std::vector<std::string>& chosen,
                   const std::vector<std::optional<uint64_t>>& sizes);
// The same with the sizes read from the file system now.
json dialog_answer(const DialogOptions& o, const std::vector<std::string>& chosen);

// Answers from a JSON array file (the environment variable PELVARO_TEST_DIALOG names it), one
// element per dialog, in order; an exhausted list cancels.
class CannedDialogs {
 public:
  static std::optional<CannedDialogs> from_environment();
  static std::expected<CannedDialogs, std::string> from_file(const std::string& path);
  json next(const DialogOptions& o);

 private:
  std::vector<json> answers_;
  size_t next_ = 0;
};

}  // namespace pelvaro::shell
