// The IPC scheme's rules: request checks, routing, the permission table, the opener's scope.
#include <gtest/gtest.h>

#include "app_config.h"
#include "shell/ipc.h"

using namespace pelvaro::shell;
using pelvaro::Answer;

TEST(IpcCheck, OnlyKeyedPostsFromTheOwnPageAreTaken) {
  const std::string key = "k0123456789abcdefghi";
  struct Case {
    const char* name;
    IpcRequest r;
    IpcVerdict want;
  } cases[] = {
      {"own page, key", {"POST", "pelvaro://localhost", key, "pelvaro://localhost", 10}, IpcVerdict::Accept},
      {"preflight", {"OPTIONS", "pelvaro://localhost", std::nullopt, "pelvaro://localhost", 0}, IpcVerdict::Preflight},
      {"no key", {"POST", "pelvaro://localhost", std::nullopt, "pelvaro://localhost", 10}, IpcVerdict::Refuse},
      {"empty key", {"POST", "pelvaro://localhost", "", "pelvaro://localhost", 10}, IpcVerdict::Refuse},
      {"wrong key", {"POST", "pelvaro://localhost", "k0123456789abcdefghj", "pelvaro://localhost", 10}, IpcVerdict::Refuse},
      {"key prefix", {"POST", "pelvaro://localhost", "k0123456789", "pelvaro://localhost", 10}, IpcVerdict::Refuse},
      {"opaque origin", {"POST", "null", key, "pelvaro://localhost", 10}, IpcVerdict::Refuse},
      {"other origin", {"POST", "https://evil.example", key, "pelvaro://localhost", 10}, IpcVerdict::Refuse},
      {"other port", {"POST", "pelvaro://localhost:1", key, "pelvaro://localhost", 10}, IpcVerdict::Refuse},
      {"no origin", {"POST", std::nullopt, key, "pelvaro://localhost", 10}, IpcVerdict::Refuse},
      {"foreign page", {"POST", "pelvaro://localhost", key, "https://evil.example", 10}, IpcVerdict::Refuse},
      {"foreign preflight", {"OPTIONS", "https://evil.example", std::nullopt, "pelvaro://localhost", 0}, IpcVerdict::Refuse},
      {"GET", {"GET", "pelvaro://localhost", key, "pelvaro://localhost", 0}, IpcVerdict::Refuse},
      {"too large", {"POST", "pelvaro://localhost", key, "pelvaro://localhost", kMaxIpcBody + 1}, IpcVerdict::Refuse},
      {"at the cap", {"POST", "pelvaro://localhost", key, "pelvaro://localhost", kMaxIpcBody}, IpcVerdict::Accept},
  };
  for (auto& c : cases) {
    // The expected key is passed separately. Only an exact match passes, so a key that differs in
    // its last character, or a prefix of it, is refused like a missing one.
    auto got = check_ipc_request(c.r, key);
    EXPECT_EQ(got.verdict, c.want) << c.name;
    // Every refusal must carry a non-empty reason, whatever check failed.
    if (c.want == IpcVerdict::Refuse) {
      EXPECT_FALSE(got.reason.empty()) << c.name;
    }
  }
}

TEST(IpcCheck, OriginsAndCommandNames) {
  const std::pair<const char*, const char*> origins[] = {
      {"pelvaro://localhost/index.html", "pelvaro://localhost"},
      {"PELVARO://localhost", "pelvaro://localhost"},
      {"pelvaro://localhost?x", "pelvaro://localhost"},
      {"https://a.b:8080/x#y", "https://a.b:8080"},
      {"about:blank", ""},
      {"", ""},
  };
  // origin_of keeps scheme, host and port, lowercases the scheme, and drops path, query and
  // fragment. An address without an authority, such as about:blank, gives an empty string.
  for (auto [in, want] : origins) EXPECT_EQ(origin_of(in), want) << in;
  EXPECT_EQ(command_name_from_path("/cmd_merge_pdfs"), "cmd_merge_pdfs");
  // Command names arrive percent-encoded after the leading slash: %3A decodes to ':', %7C to '|'
  // and %20 to a space.
  EXPECT_EQ(command_name_from_path("/plugin%3Adialog%7Copen"), "plugin:dialog|open");
  EXPECT_EQ(command_name_from_path("/cmd%20x"), "cmd x");
}

TEST(IpcRoute, ProgramCommandsPassShellCommandsNeedAGrant) {
  struct Case {
    const char* name;
    const char* window;
    bool local;
    Route want;
  } cases[] = {
      {"cmd_merge_pdfs", "main", true, Route::Command},
      {"cmd_unknown", "main", true, Route::Command},
      {"CMD_MERGE_PDFS", "main", true, Route::Command},
      {"plugin:dialog|open", "main", true, Route::DialogOpen},
      {"plugin:opener|open_url", "main", true, Route::OpenUrl},
      {"plugin:dialog|open", "other", true, Route::Refused},
      {"plugin:dialog|open", "main", false, Route::Refused},
      {"plugin:opener|open_url", "main", false, Route::Refused},
      {"plugin:window|set_title", "main", true, Route::Refused},
      {"plugin:window|close", "main", true, Route::Refused},
      {"plugin:shell|execute", "main", true, Route::Refused},
      {"plugin:fs|read_file", "main", true, Route::Refused},
      {"plugin:dialog", "main", true, Route::Refused},
      {"plugin:dialog|open|x", "main", true, Route::Refused},
      // Granted by the table but not served by this shell.
      {"plugin:window|title", "main", true, Route::Refused},
      {"plugin:opener|reveal_item_in_dir", "main", true, Route::Refused},
  };
  // Names without the plugin: prefix take the command route even when unknown or upper-case. Shell
  // commands route only from the main window on local content, and only when split into exactly
  // one plugin and one command: plugin:dialog and plugin:dialog|open|x are refused.
  for (auto& c : cases) {
    auto got = route_call(c.name, c.window, c.local);
    EXPECT_EQ(got.route, c.want) << c.name << " " << c.window;
    // A refused route must always state its error.
    if (c.want == Route::Refused) {
      EXPECT_FALSE(got.error.empty()) << c.name;
    }
  }
}

TEST(Permissions, TableIsOrderedLocalToMainAndOmitsMutatingWindowCommands) {
  auto table = pelvaro::config::allowed_commands();
  auto has = [&](std::string_view p, std::string_view c) {
    for (auto& a : table)
      if (a.plugin == p && a.command == c) return true;
    return false;
  };
  // Each (plugin, command) pair must be strictly greater than the one before, which keeps the
  // table sorted and also rules out duplicate entries.
  for (size_t i = 1; i < table.size(); ++i) {
    auto prev = std::pair(table[i - 1].plugin, table[i - 1].command);
    auto cur = std::pair(table[i].plugin, table[i].command);
    EXPECT_LT(prev, cur) << cur.first << "." << cur.second;
  }
  // Every entry is limited to local content in the main window.
  for (auto& a : table) {
    EXPECT_EQ(a.context, "local");
    EXPECT_EQ(a.window_pattern, "main");
  }
  for (auto [p, c] : {std::pair{"dialog", "open"}, {"dialog", "save"}, {"dialog", "message"}, {"opener", "open_url"},
                      {"opener", "reveal_item_in_dir"}, {"window", "internal_toggle_maximize"}, {"menu", "set_text"},
                      {"tray", "set_visible"}, {"resources", "close"}, {"path", "resolve_directory"}})
    EXPECT_TRUE(has(p, c)) << p << "." << c;
  // None of these may appear: commands that retitle, close, resize or move the window, open a
  // path, or ask a question.
  for (auto [p, c] : {std::pair{"window", "set_title"}, {"window", "close"}, {"window", "set_size"},
                      {"window", "set_position"}, {"opener", "open_path"}, {"dialog", "ask"}})
    EXPECT_FALSE(has(p, c)) << p << "." << c;
}

TEST(Opener, ScopeAllowsWebMailAndPhoneAddressesOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"https://www.libreoffice.org/download/", true},
      {"http://example.com", true},
      {"mailto:team@example.com", true},
      {"tel:+84901234567", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com", false},
      {"HTTPS://example.com", false},
      {"https:/example.com", false},
      {"pelvaro://localhost/index.html", false},
      {"", false},
  };
  // Only lowercase http, https, mailto and tel schemes pass. An upper-case scheme, an https
  // address with a single slash and the app's own scheme are all refused.
  for (auto [url, want] : cases) EXPECT_EQ(opener_allows(url), want) << url;
}

TEST(Glob, StarAndQuestionMark) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"main", "main", true},  {"main", "main2", false}, {"ma*", "main", true}, {"*", "", true},
      {"m?in", "main", true},  {"m?in", "min", false},   {"*a*b", "xaxb", true}, {"*a*b", "xaxbc", false},
      {"https://*", "https://", true},
  };
  // '*' matches any run, including an empty one, and '?' exactly one character. The whole text
  // must be covered, so *a*b fails on xaxbc because the trailing c is left over.
  for (auto [p, t, want] : cases) EXPECT_EQ(glob_match(p, t), want) << p << " ~ " << t;
}

TEST(IpcResponse, AnswersKeepTheirKindAndBytes) {
  auto j = to_response(Answer::json_text(R"({"a":1})"));
  EXPECT_EQ(j.status, 200);
  EXPECT_EQ(j.content_type, "application/json");
  EXPECT_EQ(j.body, R"({"a":1})");
  // The byte body holds a NUL and 0xff, so it is built with an explicit length and must come back
  // byte for byte under the octet-stream type.
  std::string raw("\0\x01\xff", 3);
  auto b = to_response(Answer::bytes(raw));
  EXPECT_EQ(b.status, 200);
  EXPECT_EQ(b.content_type, "application/octet-stream");
  EXPECT_EQ(b.body, raw);
  // An error maps to a status of 400 or above, with the message passed unchanged as UTF-8 plain
  // text, quotes and newline included.
  auto e = to_response(Answer::error("Lỗi: \"x\"\n"));
  EXPECT_GE(e.status, 400);
  EXPECT_EQ(e.content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(e.body, "Lỗi: \"x\"\n");
}

TEST(IpcCheck, NestingDepthIsCountedOutsideStrings) {
  const std::tuple<std::string, size_t, bool> cases[] = {
      {R"({"settings":{"a":[1,[2]]}})", 4, false},
      {R"({"settings":{"a":[1,[2]]}})", 3, true},
      {R"({"t":"[[[[[[[[[[{{{{{{"})", 2, false},
      {R"({"t":"\"[[[["})", 1, false},
      {R"({"t":"\\"}[[[)", 3, false},
      {R"({"t":"\\"}[[[)", 2, true},
      {std::string(600, '[') + std::string(600, ']'), kMaxJsonDepth, true},
      {"[]]]]][[", 1, true},
      {"", 1, false},
  };
  // Only brackets and braces outside strings are counted, and backslash escapes are honoured. The
  // settings text reaches depth 4 (object, settings, a, inner array), so a limit of 3 is exceeded
  // and 4 is not. In "[]]]]][[" the extra closers cannot push the count below zero, so the last
  // two openers reach 2, past 1.
  for (auto& [text, limit, want] : cases) EXPECT_EQ(json_nests_deeper_than(text, limit), want) << text << " " << limit;
}
