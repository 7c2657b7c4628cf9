/*
 * Produces what the shell hands the page: a random invoke key, the platform facts, the
 * document-start bridge script and the scripts that deliver dropped files. bridge_script embeds
 * the key and facts as JSON literals. Its page code sends each command as a POST to the
 * pelvaro-ipc scheme, with the key in kInvokeKeyHeader, and it defines the drop hook that
 * drop_script later calls. paths_from_uri_list turns a drop's text/uri-list into the local paths
 * that drop_script takes.
 */
#include "shell/bridge.h"

#include <sys/random.h>

#include <cstdlib>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

#include "common/hex.h"
#include "lib/json_util.h"
#include "shell/dialog.h"

namespace pelvaro::shell {

std::string z85_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  // Each 4-byte group is read big-endian and written as five base-85 digits, most significant
  // first. For example, 16 bytes make 4 groups and 20 characters.
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    uint32_t v = 0;
    for (size_t j = 0; j < 4; ++j) v = v << 8 | static_cast<unsigned char>(bytes[i + j]);
    char chunk[5];
    for (int j = 4; j >= 0; --j) {
      chunk[j] = kAlphabet[v % 85];
      v /= 85;
    }
    out.append(chunk, 5);
  }
  return out;
}

std::string generate_invoke_key() {
  std::string raw(16, '\0');
  size_t got = 0;
  // getrandom may return fewer bytes than asked for, so the loop keeps filling from got. EINTR
  // retries, and any other failure throws.
  while (got < raw.size()) {
    ssize_t n = ::getrandom(raw.data() + got, raw.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no random source");
    }
    got += static_cast<size_t>(n);
  }
  return z85_encode(raw);
}

PlatformFacts platform_facts(std::string_view os, const std::string& home) {
  // Only "windows" selects the Windows facts. The home folder gets a trailing slash, so "/home/u"
  // yields "/home/u/Pelvaro_Output" and an empty home yields "/Pelvaro_Output".
  if (os == "windows") return {"windows", "\\", "C:\\Pelvaro_Output"};
  std::string dir = home;
  if (dir.empty() || dir.back() != '/') dir.push_back('/');
  return {"linux", "/", dir + "Pelvaro_Output"};
}

PlatformFacts current_platform_facts() {
  std::string home;
  // HOME is used when it is set and non-empty; otherwise the password entry's home folder is used,
  // or else the empty string.
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  }
  return platform_facts("linux", home);
}

namespace {
// The true argument makes dump escape non-ASCII characters, and the replace handler substitutes
// invalid UTF-8 instead of throwing, so any string becomes a valid script literal.
std::string js_json(const json& v) { return v.dump(-1, ' ', true, json::error_handler_t::replace); }
}  // namespace

std::string bridge_script(const std::string& invoke_key, const PlatformFacts& facts) {
  json platform = {{"os", facts.os}, {"separator", facts.separator}, {"defaultOutputDir", facts.default_output_dir}};
  std::string s;
  s += "(function () {\n\"use strict\";\n";
  // Because __PELVARO__ is defined below as non-configurable, a second injection into the same
  // window stops here.
  s += "if (Object.prototype.hasOwnProperty.call(window, \"__PELVARO__\")) return;\n";
  s += "const KEY = " + js_json(invoke_key) + ";\n";
  s += "const KEY_HEADER = " + js_json(std::string(kInvokeKeyHeader)) + ";\n";
  s += "const PLATFORM = " + js_json(platform) + ";\n";
  s += "const DROP_HOOK = " + js_json(std::string(kDropHook)) + ";\n";
  // fetch is bound before page code runs, so a later replacement of window.fetch never receives
  // the key. A non-OK reply rejects with its text, an octet-stream reply resolves to an
  // ArrayBuffer, and anything else is parsed as JSON. Drop listeners run on a snapshot of the list
  // with copied arrays, so a listener that throws or unsubscribes leaves the others unaffected.
  s += R"JS(const IPC = "pelvaro-ipc://localhost/";
const fetchRef = window.fetch.bind(window);
function post(name, args) {
  return fetchRef(IPC + encodeURIComponent(name), {
    method: "POST",
    headers: { "Content-Type": "application/json", [KEY_HEADER]: KEY },
    body: JSON.stringify(args === undefined || args === null ? {} : args),
  }).then(async (r) => {
    if (!r.ok) throw await r.text();
    const type = r.headers.get("Content-Type") || "";
    if (type.startsWith("application/octet-stream")) return r.arrayBuffer();
    return JSON.parse(await r.text());
  });
}
function invoke(cmd, args) {
  return post(String(cmd), args);
}
// The native answer is { selected, sizes }: `open` resolves to the chosen path(s) alone, as it
// always has; `openWithSizes` also gives each chosen file's size in bytes (null when unknown).
function openWithSizes(options) {
  return post("plugin:dialog|open", { options: options === undefined || options === null ? {} : options })
    .then((r) => {
      const selected = r && typeof r === "object" && !Array.isArray(r) ? r.selected : r;
      const count = Array.isArray(selected) ? selected.length : typeof selected === "string" ? 1 : 0;
      return Object.freeze({ selected: selected === undefined ? null : selected, sizes: sizeList(r && r.sizes, count) });
    });
}
function sizeList(sizes, count) {
  const out = [];
  for (let i = 0; i < count; i++) {
    const n = Array.isArray(sizes) ? sizes[i] : undefined;
    out.push(typeof n === "number" && Number.isFinite(n) && n >= 0 ? n : null);
  }
  return out;
}
const dialog = Object.freeze({
  open(options) {
    return openWithSizes(options).then((r) => r.selected);
  },
  openWithSizes,
});
const dropListeners = [];
function onFileDrop(listener) {
  if (typeof listener !== "function") throw new TypeError("onFileDrop expects a function");
  const entry = { listener };
  dropListeners.push(entry);
  return function unsubscribe() {
    const i = dropListeners.indexOf(entry);
    if (i >= 0) dropListeners.splice(i, 1);
  };
}
Object.defineProperty(window, DROP_HOOK, {
  value: function (paths, sizes) {
    const list = Array.from(paths, String);
    const known = sizeList(sizes, list.length);
    for (const { listener } of dropListeners.slice()) {
      try { listener(list.slice(), known.slice()); } catch (e) { console.error(e); }
    }
  },
  writable: false, configurable: false, enumerable: false,
});
Object.defineProperty(window, "__PELVARO__", {
  value: Object.freeze({ invoke, dialog, platform: Object.freeze(PLATFORM), onFileDrop }),
  writable: false, configurable: false, enumerable: false,
});
// Links that open a new window (or Ctrl/Shift-clicks) to web, mail and phone addresses go to the
// system's default handler; the view itself never leaves the application's origin.
window.addEventListener("click", (e) => {
  if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
  const link = e.composedPath().find((n) => n instanceof Element && (n.localName === "a" || n.localName === "area"));
  if (!link || !link.href) return;
  if (link.target !== "_blank" && !e.ctrlKey && !e.shiftKey) return;
  let url;
  try { url = new URL(link.href); } catch (_) { return; }
  if (!["http:", "https:", "mailto:", "tel:"].includes(url.protocol)) return;
  e.preventDefault();
  post("plugin:opener|open_url", { url: url.href }).catch((err) => console.error(err));
});
})();
)JS";
  return s;
}

std::vector<std::string> paths_from_uri_list(std::string_view list) {
  std::vector<std::string> out;
  size_t pos = 0;
  // The bound pos <= size lets a last line without a newline through. Lines are trimmed of
  // trailing CR and spaces, and empty lines, '#' comments and non-file URIs are skipped.
  while (pos <= list.size()) {
    size_t end = list.find('\n', pos);
    if (end == std::string_view::npos) end = list.size();
    std::string_view line = list.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    constexpr std::string_view kFile = "file://";
    if (line.size() < kFile.size() || line.substr(0, kFile.size()) != kFile) continue;
    std::string_view rest = line.substr(kFile.size());
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) continue;
    std::string_view host = rest.substr(0, slash);
    // Only an empty host or "localhost" names a local file; any other host drops the line.
    if (!host.empty() && host != "localhost") continue;
    std::string_view enc = rest.substr(slash);
    std::string path;
    bool bad = false;
    for (size_t i = 0; i < enc.size(); ++i) {
      if (enc[i] == '%') {
        int b = hex::byte_at(enc, i + 1);
        if (b < 0) { bad = true; break; }
        char c = static_cast<char>(b);
        if (c == '\0') { bad = true; break; }
        path.push_back(c);
        i += 2;
      } else if (enc[i] == '?' || enc[i] == '#') {
        break;
      } else {
        path.push_back(enc[i]);
      }
    }
    if (!bad) out.push_back(std::move(path));
  }
  return out;
}

// The typeof guard makes a page without the hook ignore the drop. size_list pads or cuts the sizes
// to the number of paths.
std::string drop_script(const std::vector<std::string>& paths, const std::vector<std::optional<uint64_t>>& sizes) {
  std::string hook(kDropHook);
  return "(function (p, s) { if (typeof window." + hook + " === \"function\") window." + hook + "(p, s); })(" +
         js_json(json(paths)) + ", " + js_json(size_list(sizes, paths.size())) + ");";
}

std::string drop_script(const std::vector<std::string>& paths) { return drop_script(paths, file_sizes(paths)); }

}  // namespace pelvaro::shell
