#pragma once
// JSON value types and the few helpers every layer shares.
#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace pelvaro {

using json = nlohmann::json;                 // objects keep members sorted by key
using ordered_json = nlohmann::ordered_json;  // records keep their field order

// Compact text; invalid UTF-8 becomes U+FFFD instead of throwing.
std::string dump_compact(const json& v);
std::string dump_compact(const ordered_json& v);

// Deeper nesting than this is refused wherever JSON comes from: writing, copying or comparing
// such a value recurses once per level and would exhaust the stack.
inline constexpr size_t kMaxJsonDepth = 512;
// Whether a JSON text nests arrays and objects deeper than `limit` (strings are skipped).
bool json_nests_deeper_than(std::string_view text, size_t limit);
// The refusal text for such a value.
std::string json_too_deep_text();

// One JSON value (white space around it allowed), refused when it nests deeper than `max_depth`;
// the error is the reader's own description.
std::expected<json, std::string> parse_json(std::string_view text, size_t max_depth = kMaxJsonDepth);

}  // namespace pelvaro
