/*
 * Writes JSON as compact text and parses it with a depth check. The depth check scans the raw text
 * first, so the recursive reader never sees a value that nests too deeply.
 */
#include "common/json.h"

namespace pelvaro {

std::string dump_compact(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }
std::string dump_compact(const ordered_json& v) {
  return v.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Counts open brackets outside strings: [[1],{}] peaks at 2, so a limit of 1 gives true. A closer
// at depth zero is ignored instead of making the count go negative.
bool json_nests_deeper_than(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // Skips the escaped character, so an escaped quote does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

std::string json_too_deep_text() {
  return "JSON nests deeper than " + std::to_string(kMaxJsonDepth) + " levels";
}

std::expected<json, std::string> parse_json(std::string_view text, size_t max_depth) {
  if (json_nests_deeper_than(text, max_depth)) return std::unexpected(json_too_deep_text());
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace pelvaro
