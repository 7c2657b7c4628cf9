// History and settings commands.
#include "db/settings.h"
#include "db/tasks.h"
#include "lib/dispatch.h"
#include "lib/records.h"

namespace pelvaro {

// Registers task history and settings. None of these gives a failure function, so escaped failures
// are answered with their raw cause. Each reads the database through a.state.
void add_store_commands(CommandTable& t) {
  t["cmd_get_tasks"] = Command{[](const Args& a, const Context& c) {
    // a.state refuses the call with an ArgRefused when the context carries no database.
    auto& st = a.state(c);
    // When `limit` is absent or null, 50 is passed instead.
    uint32_t limit = a.opt_u32("limit").value_or(50);
    auto r = db::get_tasks(st, limit);
    if (!r) return Answer::error(r.error().message);
    ordered_json arr = ordered_json::array();
    for (auto& rec : *r) arr.push_back(task_to_json(rec));
    return Answer::json_text(dump_compact(arr));
  }};
  t["cmd_save_task"] = Command{[](const Args& a, const Context& c) {
    auto& st = a.state(c);
    auto rec = a.record<db::TaskRecord>("task", task_from_json);
    auto r = db::save_task(st, rec);
    if (!r) return Answer::error(r.error().message);
    return Answer::json_text("null");
  }};
  t["cmd_clear_tasks"] = Command{[](const Args& a, const Context& c) {
    auto r = db::clear_tasks(a.state(c));
    if (!r) return Answer::error(r.error().message);
    return Answer::json_text("null");
  }};
  t["cmd_get_settings"] = Command{[](const Args& a, const Context& c) {
    auto text = db::get_settings(a.state(c));
    // With no stored settings the answer is JSON null, not an error.
    if (!text) return Answer::json_text("null");
    // Written by another program, the row may nest deeper than anything the page can send.
    auto v = parse_json(*text);
    if (!v) return Answer::error(v.error());
    // The parsed value is dumped again compactly, so the answer is reformatted JSON rather than
    // the stored text itself.
    return Answer::json_text(dump_compact(*v));
  }};
  t["cmd_save_settings"] = Command{[](const Args& a, const Context& c) {
    auto& st = a.state(c);
    // Any JSON value is accepted here, null included, because required only checks that the key is
    // present.
    json v = a.value("settings");
    auto r = db::save_settings(st, dump_compact(v));
    if (!r) return Answer::error(r.error().message);
    return Answer::json_text("null");
  }};
}

}  // namespace pelvaro
