/*
 * Builds the refusal texts that the argument and record readers return, shaped as "invalid type:
 * <what was found>, expected <what was wanted>", and reads JSON numbers into fixed-width integers.
 * describe_json names a value by its kind and quotes only scalars. All four integer readers share
 * one template, which picks "invalid value" for an integer out of range and "invalid type" for
 * anything that is not an integer.
 */
#include "lib/json_util.h"

#include <limits>

namespace pelvaro {

// Strings and floats go through dump_compact, so a string keeps its quotes and escapes. Arrays and
// objects are named without their contents.
std::string describe_json(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + dump_compact(v) + "`";
    case json::value_t::string: return "string " + dump_compact(v);
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::binary: return "byte array";
    default: return "value";
  }
}

std::string invalid_type(const json& found, const std::string& expected) {
  return "invalid type: " + describe_json(found) + ", expected " + expected;
}
std::string invalid_value(const json& found, const std::string& expected) {
  return "invalid value: " + describe_json(found) + ", expected " + expected;
}
std::string invalid_length(size_t len, const std::string& expected) {
  return "invalid length " + std::to_string(len) + ", expected " + expected;
}
std::string missing_field(const std::string& key) { return "missing field `" + key + "`"; }

// A value stored as unsigned is checked only against T's maximum. A signed value is checked
// against both bounds, or must be non-negative when T is unsigned. For example, -1 read as u32
// gives "invalid value: integer `-1`, expected u32".
template <typename T>
static std::optional<T> read_int(const json& v, std::string& error, const char* expected) {
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(u);
    error = invalid_value(v, expected);
    return std::nullopt;
  }
  if (v.is_number_integer()) {
    int64_t i = v.get<int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      if (i >= 0 && static_cast<uint64_t>(i) <= std::numeric_limits<T>::max()) return static_cast<T>(i);
    } else {
      if (i >= std::numeric_limits<T>::min() && i <= std::numeric_limits<T>::max()) return static_cast<T>(i);
    }
    error = invalid_value(v, expected);
    return std::nullopt;
  }
  // Strings, booleans, null, containers and numbers stored as floating point all end here,
  // including a float with a whole value.
  error = invalid_type(v, expected);
  return std::nullopt;
}

std::optional<uint32_t> read_u32(const json& v, std::string& e) { return read_int<uint32_t>(v, e, "u32"); }
std::optional<uint64_t> read_u64(const json& v, std::string& e) { return read_int<uint64_t>(v, e, "u64"); }
std::optional<int32_t> read_i32(const json& v, std::string& e) { return read_int<int32_t>(v, e, "i32"); }
std::optional<int64_t> read_i64(const json& v, std::string& e) { return read_int<int64_t>(v, e, "i64"); }

}  // namespace pelvaro
