#pragma once
// JSON forms of the records that cross the command interface.
#include <optional>
#include <string>
#include <vector>

#include "db/tasks.h"
#include "lib/json_util.h"
#include "pdf/page_edit.h"

namespace pelvaro {

ordered_json task_to_json(const db::TaskRecord& r);
// From an object or a twelve-element array; on refusal returns nothing and sets `error`.
std::optional<db::TaskRecord> task_from_json(const json& v, std::string& error);

// From an array of objects or four-element arrays.
std::optional<std::vector<pdf::PageEditInstruction>> instructions_from_json(const json& v, std::string& error);

}  // namespace pelvaro
