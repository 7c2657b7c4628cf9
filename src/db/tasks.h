#pragma once
// Task history: the `tasks` table.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"

namespace pelvaro::db {

struct TaskRecord {
  std::string id, toolId, toolName;
  std::vector<std::string> inputFiles, outputFiles;
  std::string status;
  uint32_t progress = 0;
  std::string startedAt;
  std::optional<std::string> finishedAt, errorMessage;
  uint64_t inputSize = 0, outputSize = 0;
};

std::expected<std::vector<TaskRecord>, DbError> get_tasks(DbState& state, uint32_t limit);
std::expected<void, DbError> save_task(DbState& state, const TaskRecord& record);
std::expected<void, DbError> clear_tasks(DbState& state);

// Row form of a path list: compact JSON; a text that is not an array of strings reads as empty.
std::string list_to_text(const std::vector<std::string>& list);
std::vector<std::string> list_from_text(const std::string& text);

}  // namespace pelvaro::db
