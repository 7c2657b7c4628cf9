#pragma once
// JSON helpers shared by the dispatcher and its readers.
#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"

namespace pelvaro {

// What a value is, in the JSON reader's words ("integer `-1`", "string \"5\"", "map").
std::string describe_json(const json& v);

// The reader's refusal texts.
std::string invalid_type(const json& found, const std::string& expected);
std::string invalid_value(const json& found, const std::string& expected);
std::string invalid_length(size_t len, const std::string& expected);
std::string missing_field(const std::string& key);

// Strict scalar readers: integers written with a fraction or an exponent are refused.
// On refusal they return nothing and set `error`.
std::optional<uint32_t> read_u32(const json& v, std::string& error);
std::optional<uint64_t> read_u64(const json& v, std::string& error);
std::optional<int32_t> read_i32(const json& v, std::string& error);
std::optional<int64_t> read_i64(const json& v, std::string& error);

}  // namespace pelvaro
