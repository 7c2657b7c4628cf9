/*
 * Converts task records to JSON and reads task records and page edit instructions back from it.
 * Each record is accepted either as an object keyed by field name or as a positional array. Every
 * reader stops at the first refused field, leaves its text in err and returns nothing, so a caller
 * never sees a half-read record.
 */
#include "lib/records.h"

#include <array>

namespace pelvaro {

// ordered_json keeps insertion order, so the output follows this field sequence. The two optional
// texts are written as null when absent.
ordered_json task_to_json(const db::TaskRecord& r) {
  ordered_json o;
  o["id"] = r.id;
  o["toolId"] = r.toolId;
  o["toolName"] = r.toolName;
  o["inputFiles"] = r.inputFiles;
  o["outputFiles"] = r.outputFiles;
  o["status"] = r.status;
  o["progress"] = r.progress;
  o["startedAt"] = r.startedAt;
  o["finishedAt"] = r.finishedAt ? ordered_json(*r.finishedAt) : ordered_json(nullptr);
  o["errorMessage"] = r.errorMessage ? ordered_json(*r.errorMessage) : ordered_json(nullptr);
  o["inputSize"] = r.inputSize;
  o["outputSize"] = r.outputSize;
  return o;
}

namespace {

bool read_string(const json& v, std::string& out, std::string& err) {
  if (!v.is_string()) {
    err = invalid_type(v, "a string");
    return false;
  }
  out = v.get<std::string>();
  return true;
}

// Null clears the field. Any other non-string is refused as "a string".
bool read_opt_string(const json& v, std::optional<std::string>& out, std::string& err) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  std::string s;
  if (!read_string(v, s, err)) return false;
  out = std::move(s);
  return true;
}

// The list is cleared first. A bad element stops the read and leaves the list partly filled, but
// the caller then drops the whole record.
bool read_list(const json& v, std::vector<std::string>& out, std::string& err) {
  if (!v.is_array()) {
    err = invalid_type(v, "a sequence");
    return false;
  }
  out.clear();
  for (auto& e : v) {
    std::string s;
    if (!read_string(e, s, err)) return false;
    out.push_back(std::move(s));
  }
  return true;
}

template <typename T>
bool read_num(const json& v, T& out, std::optional<T> (*reader)(const json&, std::string&), std::string& err) {
  auto r = reader(v, err);
  if (!r) return false;
  out = *r;
  return true;
}

// The position of each name is the case number in read_task_field and the index in a positional
// array. Entries 8 and 9 (finishedAt, errorMessage) are the only ones that may be left out of an
// object.
constexpr std::array<const char*, 12> kTaskFields = {"id",         "toolId",       "toolName",  "inputFiles",
                                                     "outputFiles", "status",       "progress",  "startedAt",
                                                     "finishedAt",  "errorMessage", "inputSize", "outputSize"};

bool read_task_field(size_t i, const json& v, db::TaskRecord& r, std::string& err) {
  switch (i) {
    case 0: return read_string(v, r.id, err);
    case 1: return read_string(v, r.toolId, err);
    case 2: return read_string(v, r.toolName, err);
    case 3: return read_list(v, r.inputFiles, err);
    case 4: return read_list(v, r.outputFiles, err);
    case 5: return read_string(v, r.status, err);
    case 6: return read_num<uint32_t>(v, r.progress, read_u32, err);
    case 7: return read_string(v, r.startedAt, err);
    case 8: return read_opt_string(v, r.finishedAt, err);
    case 9: return read_opt_string(v, r.errorMessage, err);
    case 10: return read_num<uint64_t>(v, r.inputSize, read_u64, err);
    case 11: return read_num<uint64_t>(v, r.outputSize, read_u64, err);
  }
  return false;
}

}  // namespace

// In array form, fields are read in order before the length is judged. A five-element array with a
// bad second element therefore reports the type error, and only a clean one reports "invalid
// length 5". Extra elements are refused only after all twelve read cleanly.
std::optional<db::TaskRecord> task_from_json(const json& v, std::string& err) {
  db::TaskRecord r;
  if (v.is_array()) {
    for (size_t i = 0; i < kTaskFields.size(); ++i) {
      if (i >= v.size()) {
        err = invalid_length(v.size(), "struct TaskRecord with 12 elements");
        return std::nullopt;
      }
      if (!read_task_field(i, v[i], r, err)) return std::nullopt;
    }
    if (v.size() > kTaskFields.size()) {
      err = invalid_length(v.size(), "fewer elements in array");
      return std::nullopt;
    }
    return r;
  }
  if (!v.is_object()) {
    err = invalid_type(v, "struct TaskRecord");
    return std::nullopt;
  }
  // Keys not in kTaskFields are ignored. A field left out keeps the value of a default-built
  // TaskRecord.
  std::array<bool, 12> seen{};
  // Members in the value's own (sorted) order, as the reader meets them.
  for (auto it = v.begin(); it != v.end(); ++it) {
    for (size_t i = 0; i < kTaskFields.size(); ++i) {
      if (it.key() == kTaskFields[i]) {
        if (!read_task_field(i, it.value(), r, err)) return std::nullopt;
        seen[i] = true;
      }
    }
  }
  // The first missing field in kTaskFields order is named. An object lacking both status and
  // progress reports "missing field `status`".
  for (size_t i = 0; i < kTaskFields.size(); ++i) {
    if (!seen[i] && i != 8 && i != 9) {
      err = missing_field(kTaskFields[i]);
      return std::nullopt;
    }
  }
  return r;
}

namespace {

// originalPage and blank accept null as "not set". Rotation is read as a signed 64-bit integer, so
// negative angles pass.
bool read_instruction_field(int i, const json& v, pdf::PageEditInstruction& p, std::string& err) {
  switch (i) {
    case 0:
      if (v.is_null()) {
        p.originalPage.reset();
        return true;
      }
      if (auto r = read_u32(v, err)) {
        p.originalPage = *r;
        return true;
      }
      return false;
    case 1:
      if (auto r = read_i64(v, err)) {
        p.rotation = *r;
        return true;
      }
      return false;
    case 2:
      if (!v.is_boolean()) {
        err = invalid_type(v, "a boolean");
        return false;
      }
      p.deleted = v.get<bool>();
      return true;
    case 3:
      if (v.is_null()) {
        p.blank.reset();
        return true;
      }
      if (!v.is_boolean()) {
        err = invalid_type(v, "a boolean");
        return false;
      }
      p.blank = v.get<bool>();
      return true;
  }
  return false;
}

}  // namespace

// Any bad element refuses the whole list. For example, [[null, 90, false, null]] gives one
// instruction with no original page, rotation 90, not deleted and no blank flag.
std::optional<std::vector<pdf::PageEditInstruction>> instructions_from_json(const json& v, std::string& err) {
  if (!v.is_array()) {
    err = invalid_type(v, "a sequence");
    return std::nullopt;
  }
  static const char* names[4] = {"originalPage", "rotation", "deleted", "blank"};
  std::vector<pdf::PageEditInstruction> out;
  out.reserve(v.size());
  for (auto& e : v) {
    pdf::PageEditInstruction p;
    if (e.is_array()) {
      // Unlike task_from_json, a short array is refused before any of its fields is read. Extra
      // elements are still checked only afterwards.
      if (e.size() < 4) {
        err = invalid_length(e.size(), "struct PageEditInstruction with 4 elements");
        return std::nullopt;
      }
      for (int i = 0; i < 4; ++i)
        if (!read_instruction_field(i, e[i], p, err)) return std::nullopt;
      if (e.size() > 4) {
        err = invalid_length(e.size(), "fewer elements in array");
        return std::nullopt;
      }
    } else if (e.is_object()) {
      bool seen[4] = {};
      for (auto it = e.begin(); it != e.end(); ++it) {
        for (int i = 0; i < 4; ++i) {
          if (it.key() == names[i]) {
            if (!read_instruction_field(i, it.value(), p, err)) return std::nullopt;
            seen[i] = true;
          }
        }
      }
      // In object form, only rotation and deleted are required. Absent originalPage and blank keep
      // the defaults of a default-built instruction.
      if (!seen[1]) {
        err = missing_field("rotation");
        return std::nullopt;
      }
      if (!seen[2]) {
        err = missing_field("deleted");
        return std::nullopt;
      }
    } else {
      err = invalid_type(e, "struct PageEditInstruction");
      return std::nullopt;
    }
    out.push_back(p);
  }
  return out;
}

}  // namespace pelvaro
