// The page bridge: invoke key, platform facts, and the injected script run under node against a
// stand-in window and fetch.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "lib/json_util.h"
#include "shell/bridge.h"
#include "support/test_support.h"

using namespace pelvaro::shell;
using pelvaro::json;

// Each group of 4 bytes becomes 5 characters, so 8 bytes give 10. Four zero bytes give five copies
// of the alphabet's first character.
TEST(InvokeKey, Z85MatchesTheReferenceVector) {
  const unsigned char hello[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(std::string(reinterpret_cast<const char*>(hello), 8)), "HelloWorld");
  EXPECT_EQ(z85_encode(std::string(4, '\0')), "00000");
  EXPECT_EQ(z85_encode(std::string(4, '\xff')), "%nSc0");
}

// Twenty characters are five 4-byte groups, that is 16 bytes. Every character must be in the
// 85-character alphabet, and eight calls in a row must give eight different keys.
TEST(InvokeKey, TwentyZ85CharactersFreshEachTime) {
  const std::string alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    std::string k = generate_invoke_key();
    ASSERT_EQ(k.size(), 20u);
    for (char c : k) EXPECT_NE(alphabet.find(c), std::string::npos) << k;
    seen.insert(k);
  }
  EXPECT_EQ(seen.size(), 8u);
}

// The Windows default sits at the drive root, not under home. On Linux it goes under home without
// a doubled slash, and an empty home gives "/Pelvaro_Output".
TEST(PlatformFacts, DefaultOutputFolderPerPlatform) {
  struct Case {
    const char* os;
    const char* home;
    const char* sep;
    const char* dir;
  } cases[] = {
      {"windows", "C:\\Users\\an", "\\", "C:\\Pelvaro_Output"},
      {"linux", "/home/an", "/", "/home/an/Pelvaro_Output"},
      {"linux", "/home/an/", "/", "/home/an/Pelvaro_Output"},
      {"linux", "", "/", "/Pelvaro_Output"},
  };
  for (auto& c : cases) {
    auto f = platform_facts(c.os, c.home);
    EXPECT_EQ(f.separator, c.sep) << c.home;
    EXPECT_EQ(f.default_output_dir, c.dir) << c.home;
  }
}

// Lines may end in CRLF or LF, and "#" lines are skipped. Only file URIs with an empty or
// "localhost" host are kept, and their escapes are decoded as UTF-8. A truncated escape or an
// escaped NUL drops that entry, and %25 becomes a literal "%".
TEST(DropPaths, LocalFileUrisBecomePathsInOrder) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"file:///tmp/a.pdf\r\nfile:///tmp/b%20c.pdf\r\n", {"/tmp/a.pdf", "/tmp/b c.pdf"}},
      {"# comment\nfile://localhost/srv/T%C3%A0i%20li%E1%BB%87u.pdf\n", {"/srv/Tài liệu.pdf"}},
      {"https://example.com/x.pdf\nfile://otherhost/x.pdf\nfile:///ok.pdf", {"/ok.pdf"}},
      {"file:///bad%2", {}},
      {"file:///nul%00byte", {}},
      {"file:///tmp/100%25.pdf", {"/tmp/100%.pdf"}},
      {"", {}},
  };
  for (auto& [in, want] : cases) EXPECT_EQ(paths_from_uri_list(in), want) << in;
}

namespace {

// Runs the bridge script in node with a stand-in window; `body` is an async test body whose result
// is printed as JSON. `fetch` answers per command from the table `answers`.
json run_bridge(const std::string& script, const std::string& body) {
  // The harness answers each command from the answers table. Any other name gets a 400 reply whose
  // text names the command. Each fetch is recorded in calls, with the command name decoded from
  // the URL. Click and other listeners are gathered in listeners so test bodies can fire them.
  pelvaro::test::TempDir dir;
  std::string harness = R"JS(
const calls = [];
const answers = {
  cmd_ok: { status: 200, type: "application/json", body: '{"b":[1,2],"a":"x"}' },
  cmd_null: { status: 200, type: "application/json", body: "null" },
  cmd_bytes: { status: 200, type: "application/octet-stream", body: "\u0000\u0001AB" },
  cmd_fail: { status: 400, type: "text/plain; charset=utf-8", body: 'Lỗi "x"\nline' },
  "plugin:dialog|open": { status: 200, type: "application/json", body: '{"selected":["/a","/b"],"sizes":[10,null]}' },
  "plugin:opener|open_url": { status: 200, type: "application/json", body: "null" },
};
class Resp {
  constructor(a) { this.a = a; this.ok = a.status < 300; this.status = a.status;
    this.headers = { get: (k) => (k.toLowerCase() === "content-type" ? a.type : null) }; }
  async text() { return this.a.body; }
  async arrayBuffer() { return new Uint8Array(Buffer.from(this.a.body, "latin1")).buffer; }
}
const listeners = {};
globalThis.window = globalThis;
window.addEventListener = (t, f) => { (listeners[t] ||= []).push(f); };
window.fetch = async (url, init) => {
  calls.push({ url, method: init.method, headers: init.headers, body: init.body });
  const name = decodeURIComponent(url.replace("pelvaro-ipc://localhost/", ""));
  return new Resp(answers[name] || { status: 400, type: "text/plain", body: "Command " + name + " not found" });
};
)JS";
  // The bridge script runs first, then the body runs inside an async function. Its result, or the
  // text of what it threw, is written to stdout as JSON.
  harness += script + "\n(async () => {\n" + body +
             "\n})().then((r) => process.stdout.write(JSON.stringify(r)), (e) => process.stdout.write(JSON.stringify({ thrown: String(e) })));\n";
  std::string file = dir.file("harness.js");
  pelvaro::test::write_file(file, harness);
  int status = -1;
  // Stderr is merged in, so a node error message appears in the failure output.
  std::string out = pelvaro::test::run_capture("node " + file + " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  // Parsing without exceptions lets bad output fail the check below instead of aborting the test.
  json v = json::parse(out, nullptr, false);
  EXPECT_FALSE(v.is_discarded()) << out;
  return v;
}

}  // namespace

TEST(BridgeScript, InvokeResolvesParsedJsonBytesAndRejectsWithTheText) {
  // The key contains a quote and a backslash, so it only arrives intact if the script embeds it
  // with proper escaping.
  std::string script = bridge_script("KEY\"\\12345678901234", platform_facts("linux", "/home/x"));
  json r = run_bridge(script, R"JS(
    const b = window.__PELVARO__;
    const ok = await b.invoke("cmd_ok", { z: 1, u: undefined, n: null });
    const nul = await b.invoke("cmd_null");
    const bytes = Array.from(new Uint8Array(await b.invoke("cmd_bytes", {})));
    let failed; try { await b.invoke("cmd_fail", {}); } catch (e) { failed = e; }
    let missing; try { await b.invoke("cmd_x", {}); } catch (e) { missing = e; }
    const files = await b.dialog.open({ multiple: true, filters: [{ name: "PDF", extensions: ["pdf"] }] });
    const sized = await b.dialog.openWithSizes({ multiple: true });
    return { ok, nul, bytes, failed, failedType: typeof failed, missing, files, sized, calls };
  )JS");
  EXPECT_EQ(r["ok"], json::parse(R"({"a":"x","b":[1,2]})"));
  EXPECT_TRUE(r["nul"].is_null());
  EXPECT_EQ(r["bytes"], json::parse("[0,1,65,66]"));
  // A failed invoke rejects with the reply's text as a plain string, not as an Error object.
  EXPECT_EQ(r["failed"], "Lỗi \"x\"\nline");
  EXPECT_EQ(r["failedType"], "string");
  EXPECT_EQ(r["missing"], "Command cmd_x not found");
  EXPECT_EQ(r["files"], json::parse(R"(["/a","/b"])"));
  EXPECT_EQ(r["sized"], json::parse(R"({"selected":["/a","/b"],"sizes":[10,null]})"));
  const json& calls = r["calls"];
  ASSERT_TRUE(calls.is_array());
  EXPECT_EQ(calls[0]["url"], "pelvaro-ipc://localhost/cmd_ok");
  EXPECT_EQ(calls[0]["method"], "POST");
  EXPECT_EQ(calls[0]["headers"][std::string(kInvokeKeyHeader)], "KEY\"\\12345678901234");
  // JSON.stringify drops the undefined member and keeps the null one. An invoke with no arguments
  // still sends "{}", as calls[1] shows.
  EXPECT_EQ(calls[0]["body"], R"({"z":1,"n":null})");
  EXPECT_EQ(calls[1]["body"], "{}");
  // calls[5] is the sixth fetch, the dialog. The ":" and "|" in plugin command names are
  // percent-encoded in the URL, and the options go wrapped under "options". dialog.open returns
  // only the selected list, while openWithSizes returns the whole reply.
  EXPECT_EQ(calls[5]["url"], "pelvaro-ipc://localhost/plugin%3Adialog%7Copen");
  EXPECT_EQ(json::parse(calls[5]["body"].get<std::string>()),
            json::parse(R"({"options":{"multiple":true,"filters":[{"name":"PDF","extensions":["pdf"]}]}})"));
}

TEST(BridgeScript, PlatformFactsSurviveAnyCharacterInHome) {
  // The homes hold quotes, a closing script tag, template syntax, U+2028 and a newline, and
  // non-ASCII letters; each must come back exactly as the facts hold it.
  const char* homes[] = {"/home/a\"b\\c", "/tmp/</script>'`${x}`", "/tmp/\xe2\x80\xa8line\nbreak", "/tmp/Tài liệu"};
  for (const char* home : homes) {
    auto facts = platform_facts("linux", home);
    json r = run_bridge(bridge_script(generate_invoke_key(), facts), R"JS(
      const p = window.__PELVARO__.platform;
      return { os: p.os, separator: p.separator, dir: p.defaultOutputDir, frozen: Object.isFrozen(p) };
    )JS");
    EXPECT_EQ(r["dir"], facts.default_output_dir) << home;
    EXPECT_EQ(r["os"], "linux");
    EXPECT_EQ(r["separator"], "/");
    EXPECT_EQ(r["frozen"], true);
  }
}

TEST(BridgeScript, ObjectIsFrozenAndDropsReachListenersInOrder) {
  std::string script = bridge_script(generate_invoke_key(), platform_facts("linux", "/h"));
  // A sizes list shorter than the paths gives null for each missing size, which is why the second
  // drop reports [null].
  std::string drop1 = drop_script({"/tmp/b.pdf", "/tmp/a \"q\".pdf"}, {2048, std::nullopt});
  std::string drop2 = drop_script({"/tmp/c.pdf"}, {});
  // onFileDrop returns a function that removes that listener. Listeners run in the order they were
  // added, so after off() only the second one sees the second drop.
  json r = run_bridge(script, "const got = []; const b = window.__PELVARO__;\n"
                              "const off = b.onFileDrop((p, s) => got.push(['first', p, s]));\n"
                              "b.onFileDrop((p, s) => got.push(['second', p, s]));\n" +
                                  drop1 + "\noff();\n" + drop2 + R"JS(
    let replaced = true; try { window.__PELVARO__ = {}; } catch (_) {}
    replaced = window.__PELVARO__ !== b;
    let mutated = true; try { b.invoke = null; } catch (_) {}
    mutated = b.invoke === null;
    return { got, frozen: Object.isFrozen(b), replaced, mutated };
  )JS");
  EXPECT_EQ(r["got"], json::parse(R"([["first",["/tmp/b.pdf","/tmp/a \"q\".pdf"],[2048,null]],
    ["second",["/tmp/b.pdf","/tmp/a \"q\".pdf"],[2048,null]],["second",["/tmp/c.pdf"],[null]]])"));
  EXPECT_EQ(r["frozen"], true);
  EXPECT_EQ(r["replaced"], false);
  EXPECT_EQ(r["mutated"], false);
}

TEST(BridgeScript, LinkClicksGoToTheOpenerOnlyForExternalSchemesInNewWindows) {
  std::string script = bridge_script(generate_invoke_key(), platform_facts("linux", "/h"));
  // The link is the second item of the composed path, behind a span, so the handler must look
  // along the path rather than only at its first element.
  json r = run_bridge(script, R"JS(
    globalThis.Element = class {};
    const link = (href, target) => Object.assign(new Element(), { localName: "a", href, target });
    const click = (el, mods = {}) => {
      const e = { button: 0, metaKey: false, altKey: false, ctrlKey: false, shiftKey: false, defaultPrevented: false,
                  ...mods, composedPath: () => [Object.assign(new Element(), { localName: "span" }), el],
                  prevented: false, preventDefault() { this.prevented = true; } };
      for (const f of listeners.click) f(e);
      return e.prevented;
    };
    const cases = [
      ["https blank", click(link("https://example.com/d", "_blank"))],
      ["http blank", click(link("http://example.com/", "_blank"))],
      ["mailto blank", click(link("mailto:a@b.c", "_blank"))],
      ["tel blank", click(link("tel:+84123", "_blank"))],
      ["https plain", click(link("https://example.com/p", ""))],
      ["https ctrl", click(link("https://example.com/c", ""), { ctrlKey: true })],
      ["https shift", click(link("https://example.com/s", ""), { shiftKey: true })],
      ["https meta", click(link("https://example.com/m", "_blank"), { metaKey: true })],
      ["https alt", click(link("https://example.com/a", "_blank"), { altKey: true })],
      ["https middle", click(link("https://example.com/x", "_blank"), { button: 1 })],
      ["already cancelled", click(link("https://example.com/y", "_blank"), { defaultPrevented: true })],
      ["file blank", click(link("file:///etc/passwd", "_blank"))],
      ["javascript blank", click(link("javascript:alert(1)", "_blank"))],
      ["no href", click(link("", "_blank"))],
    ];
    await new Promise((r) => setTimeout(r, 0));
    const opened = calls.filter((c) => c.url.endsWith("plugin%3Aopener%7Copen_url")).map((c) => JSON.parse(c.body).url);
    return { cases: Object.fromEntries(cases), opened };
  )JS");
  const std::pair<const char*, bool> want[] = {
      {"https blank", true}, {"http blank", true}, {"mailto blank", true}, {"tel blank", true},
      {"https plain", false}, {"https ctrl", true}, {"https shift", true}, {"https meta", false},
      {"https alt", false}, {"https middle", false}, {"already cancelled", false}, {"file blank", false},
      {"javascript blank", false}, {"no href", false},
  };
  // A click is taken over only for a primary-button click with neither meta nor alt held, not
  // already cancelled, on an http, https, mailto or tel link that opens in a new window through
  // _blank or ctrl or shift. Every other click is left to the page.
  for (auto [name, intercepted] : want) EXPECT_EQ(r["cases"][name], intercepted) << name;
  // The opener receives exactly the links that were taken over, in click order, once the
  // zero-length timeout has let the asynchronous calls run.
  EXPECT_EQ(r["opened"], json::parse(R"(["https://example.com/d","http://example.com/","mailto:a@b.c","tel:+84123",
    "https://example.com/c","https://example.com/s"])"));
}
