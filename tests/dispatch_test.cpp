// The command contract: names, argument readers and refusals, answer forms.
#include <gtest/gtest.h>

#include "lib/dispatch.h"
#include "lib/records.h"
#include "support/test_support.h"

using namespace pelvaro;
using pelvaro::test::Invoker;

namespace {

// Runs one reader of `Args` on a payload; answers the value as JSON text or the refusal.
template <typename F>
std::string read_with(const std::string& payload_json, F reader) {
  // Builds the same Args a command receives, but under the fixed name cmd_test, which is why every
  // refusal in the reader table names `cmd_test`. Only ArgRefused is turned into text, so any
  // other exception escapes and fails the test, and payload_json must itself be valid JSON.
  json payload = json::parse(payload_json);
  Payload p = Payload::of(payload);
  std::string cmd = "cmd_test";
  Args a(cmd, p);
  try {
    return reader(a);
  } catch (const ArgRefused& r) {
    return "refused: " + r.message;
  }
}

}  // namespace

// Each near miss (upper case, one letter short or long, a trailing space, the empty name) answers
// the same not-found text. The exact name is called last to show that the lookup itself works.
TEST(Dispatch, NamesAreMatchedExactly) {
  Invoker inv;
  for (const char* name : {"CMD_GET_TASKS", "cmd_get_task", "cmd_get_taskss", "cmd_get_tasks ", ""}) {
    auto r = inv.call(name, "{}");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.body, std::string("Command ") + name + " not found");
    // dispatch is checked on its own as well: for an unknown name it returns a falsy result, so
    // the refusal does not rest on the invoker's wrapping alone.
    EXPECT_FALSE(dispatch(name, Payload::of(json::object()), Context{&inv.state()}));
  }
  EXPECT_TRUE(inv.call("cmd_get_tasks", "{}").ok());
}

// Each lambda turns one reader's result into text so all kinds share one table. Worked edges: 1e1
// is refused as floating point `10.0` although it is whole. 2147483648 is one past the i32
// maximum, so it is an invalid value, not a wrong type. An integer 1 is accepted as f32. For the
// optional readers an absent key and null both give none, while an empty string is a value.
TEST(Dispatch, ReadersAcceptAndRefuseByKind) {
  auto i32 = [](const Args& a) { return std::to_string(a.i32("rotation")); };
  auto f32 = [](const Args& a) { return std::to_string(a.f32("opacity")); };
  auto u32 = [](const Args& a) { auto v = a.opt_u32("limit"); return v ? std::to_string(*v) : "none"; };
  auto text = [](const Args& a) { return a.text("path"); };
  auto opt_text = [](const Args& a) { auto v = a.opt_text("title"); return v ? *v : "none"; };
  auto boolean = [](const Args& a) { return std::string(a.boolean("flag") ? "true" : "false"); };
  auto list = [](const Args& a) { return dump_compact(json(a.text_list("files"))); };
  auto map = [](const Args& a) { auto m = a.opt_text_map("pageRanges"); return m ? dump_compact(json(*m)) : "none"; };
  auto value = [](const Args& a) { return dump_compact(a.value("settings")); };
  // Every refusal shares this prefix; the rest names the key, the command, then the reason.
  const std::string pre = "refused: invalid args `";
  struct Case { std::string payload; std::function<std::string(const Args&)> reader; std::string want; } cases[] = {
      {R"({"rotation":45})", i32, "45"},
      {R"({"rotation":-2147483648})", i32, "-2147483648"},
      {R"({"rotation":45.5})", i32, pre + "rotation` for command `cmd_test`: invalid type: floating point `45.5`, expected i32"},
      {R"({"rotation":1e1})", i32, pre + "rotation` for command `cmd_test`: invalid type: floating point `10.0`, expected i32"},
      {R"({"rotation":2147483648})", i32, pre + "rotation` for command `cmd_test`: invalid value: integer `2147483648`, expected i32"},
      {R"({"rotation":null})", i32, pre + "rotation` for command `cmd_test`: invalid type: null, expected i32"},
      {R"({})", i32, pre + "rotation` for command `cmd_test`: command cmd_test missing required key rotation"},
      {R"({"opacity":1})", f32, "1.000000"},
      {R"({"opacity":0.35})", f32, "0.350000"},
      {R"({"opacity":"0.3"})", f32, pre + "opacity` for command `cmd_test`: invalid type: string \"0.3\", expected f32"},
      {R"({})", u32, "none"},
      {R"({"limit":null})", u32, "none"},
      {R"({"limit":0})", u32, "0"},
      {R"({"limit":4294967295})", u32, "4294967295"},
      {R"({"limit":-1})", u32, pre + "limit` for command `cmd_test`: invalid value: integer `-1`, expected u32"},
      {R"({"limit":2.5})", u32, pre + "limit` for command `cmd_test`: invalid type: floating point `2.5`, expected u32"},
      {R"({"limit":"5"})", u32, pre + "limit` for command `cmd_test`: invalid type: string \"5\", expected u32"},
      {R"({"path":"a \"b\""})", text, "a \"b\""},
      {R"({"path":null})", text, pre + "path` for command `cmd_test`: invalid type: null, expected a string"},
      {R"({"Path":"x"})", text, pre + "path` for command `cmd_test`: command cmd_test missing required key path"},
      {R"({"title":null})", opt_text, "none"},
      {R"({"title":""})", opt_text, ""},
      {R"({"title":3})", opt_text, pre + "title` for command `cmd_test`: invalid type: integer `3`, expected a string"},
      {R"({"flag":false})", boolean, "false"},
      {R"({"flag":0})", boolean, pre + "flag` for command `cmd_test`: invalid type: integer `0`, expected a boolean"},
      {R"({"files":[]})", list, "[]"},
      {R"({"files":["b","a"]})", list, "[\"b\",\"a\"]"},
      {R"({"files":["a",1]})", list, pre + "files` for command `cmd_test`: invalid type: integer `1`, expected a string"},
      {R"({"files":"a"})", list, pre + "files` for command `cmd_test`: invalid type: string \"a\", expected a sequence"},
      {R"({"pageRanges":null})", map, "none"},
      {R"({"pageRanges":{}})", map, "{}"},
      {R"({"pageRanges":{"a.pdf":"1-3"}})", map, "{\"a.pdf\":\"1-3\"}"},
      {R"({"pageRanges":{"a.pdf":3}})", map, pre + "pageRanges` for command `cmd_test`: invalid type: integer `3`, expected a string"},
      {R"({"settings":null})", value, "null"},
      {R"({})", value, pre + "settings` for command `cmd_test`: command cmd_test missing required key settings"},
  };
  // The payload is added to a failure message so the failing row can be found.
  for (auto& c : cases) EXPECT_EQ(read_with(c.payload, c.reader), c.want) << c.payload;
}

// A bytes payload carries no keys, so the first key the command reads (limit for cmd_get_tasks) is
// refused with the bytes text. A JSON array is not read by position: its key is simply missing.
TEST(Dispatch, BytesPayloadAndNonObjectPayload) {
  Invoker inv;
  auto r = invoke("cmd_get_tasks", Payload::raw_bytes(), Context{&inv.state()});
  EXPECT_EQ(r.body, "invalid args `limit` for command `cmd_get_tasks`: command cmd_get_tasks expected a value for key "
                    "limit but the IPC call used a bytes payload");
  r = inv.call("cmd_read_file_bytes", "[\"/etc/hostname\"]");
  EXPECT_EQ(r.body, "invalid args `path` for command `cmd_read_file_bytes`: command cmd_read_file_bytes missing required key path");
}

// The answer names textFile only; outputPath, read after it, never appears in the text.
TEST(Dispatch, ReadingStopsAtTheFirstRefusal) {
  Invoker inv;
  // textFile refused: outputPath is never looked at, nothing is written.
  auto r = inv.call("cmd_text_to_pdf", "{\"textFile\":1}");
  EXPECT_EQ(r.body, "invalid args `textFile` for command `cmd_text_to_pdf`: invalid type: integer `1`, expected a string");
}

// An instruction is accepted as an object or as a four-element array in field order. Unknown keys
// such as extra are ignored, and originalPage and blank may be absent or null, while rotation and
// deleted are required.
TEST(Instructions, ObjectsAndArraysWithTheirRefusals) {
  std::string err;
  auto ok = instructions_from_json(json::parse(R"([
      {"originalPage":3,"rotation":0,"deleted":false,"blank":false,"extra":1},
      {"rotation":0,"deleted":false},
      [null,90,false,null],
      {"originalPage":null,"rotation":-90,"deleted":true,"blank":null}])"), err);
  ASSERT_TRUE(ok) << err;
  ASSERT_EQ(ok->size(), 4u);
  EXPECT_EQ((*ok)[0].originalPage, 3u);
  // An absent originalPage stays empty rather than becoming page 0.
  EXPECT_FALSE((*ok)[1].originalPage);
  EXPECT_EQ((*ok)[2].rotation, 90);
  EXPECT_FALSE((*ok)[2].blank);
  EXPECT_TRUE((*ok)[3].deleted);

  // Each want is the whole error text. A three-element array is too short and a five-element one
  // too long, each with its own wording. 9e1 is refused as floating point `90.0`, just as the Args
  // readers refuse 1e1.
  struct Case { const char* in; const char* want; } refused[] = {
      {R"({"a":1})", "invalid type: map, expected a sequence"},
      {R"([5])", "invalid type: integer `5`, expected struct PageEditInstruction"},
      {R"([[1,0,false]])", "invalid length 3, expected struct PageEditInstruction with 4 elements"},
      {R"([[1,0,false,null,1]])", "invalid length 5, expected fewer elements in array"},
      {R"([{"deleted":false}])", "missing field `rotation`"},
      {R"([{"rotation":0}])", "missing field `deleted`"},
      {R"([{"rotation":90.5,"deleted":false}])", "invalid type: floating point `90.5`, expected i64"},
      {R"([{"rotation":9e1,"deleted":false}])", "invalid type: floating point `90.0`, expected i64"},
      {R"([{"originalPage":-1,"rotation":0,"deleted":false}])", "invalid value: integer `-1`, expected u32"},
      {R"([{"rotation":0,"deleted":"no"}])", "invalid type: string \"no\", expected a boolean"},
      // keys are read in ascending order: `blank` is met before `rotation`
      {R"([{"rotation":0.5,"deleted":false,"blank":1}])", "invalid type: integer `1`, expected a boolean"},
  };
  for (auto& c : refused) {
    // Cleared first so a text left by the previous row cannot pass for this one's.
    err.clear();
    EXPECT_FALSE(instructions_from_json(json::parse(c.in), err)) << c.in;
    EXPECT_EQ(err, c.want) << c.in;
  }
}

// answer_path escapes only the backslash, the quote and the newline, and leaves Vietnamese letters
// as raw UTF-8. dump_compact drops all spaces and writes keys in ascending order, so b and a swap
// places.
TEST(Dispatch, AnswersAreCompactAndEscapeOnlyAsJsonRequires) {
  EXPECT_EQ(answer_path("C:\\Thư mục\\\"a\"\n.pdf").body, "\"C:\\\\Thư mục\\\\\\\"a\\\"\\n.pdf\"");
  EXPECT_EQ(dump_compact(json::parse("{ \"b\" : [1, 2], \"a\" : null }")), "{\"a\":null,\"b\":[1,2]}");
  // Invalid UTF-8 is replaced, never thrown.
  EXPECT_EQ(dump_compact(json(std::string("a\xff"))), "\"a\xEF\xBF\xBD\"");
}
