/*
 * Holds the pure rules behind the IPC scheme, with no GTK or WebKit calls: reading an origin from
 * a URI, admitting a request, decoding a command name from the path, routing shell plugin calls
 * against the configured grants, glob matching for those grants and the opener scope, and turning
 * a command's Answer into a status and content type. The window code calls check_ipc_request
 * first, then command_name_from_path and route_call, and sends the result through to_response or
 * refusal.
 */
#include "shell/ipc.h"

#include "app_config.h"
#include "common/hex.h"
#include "shell/bridge.h"

namespace pelvaro::shell {

std::string origin_of(std::string_view uri) {
  size_t colon = uri.find(':');
  // No colon, or an empty scheme, gives no origin.
  if (colon == std::string_view::npos || colon == 0) return {};
  // A scheme not followed by "//" has no origin either, so "mailto:a@b" gives "".
  if (uri.substr(colon, 3) != "://") return {};
  size_t host_end = uri.find_first_of("/?#", colon + 3);
  if (host_end == std::string_view::npos) host_end = uri.size();
  std::string o(uri.substr(0, host_end));
  for (size_t i = 0; i < colon; ++i) o[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(o[i])));
  return o;
}

IpcCheck check_ipc_request(const IpcRequest& r, std::string_view invoke_key) {
  const std::string_view own = config::kPageOrigin;
  // The page and Origin checks come before the method check, so even a preflight from another
  // origin or page is refused.
  if (r.page_origin != own) return {IpcVerdict::Refuse, "IPC request refused: the page is not the application's own"};
  if (!r.origin || *r.origin != own)
    return {IpcVerdict::Refuse, "IPC request refused: origin " + r.origin.value_or("(none)") + " is not allowed"};
  if (r.method == "OPTIONS") return {IpcVerdict::Preflight, {}};
  if (r.method != "POST") return {IpcVerdict::Refuse, "IPC request refused: method " + r.method + " is not allowed"};
  // An empty key is refused even when invoke_key is empty.
  if (!r.key || r.key->empty() || *r.key != invoke_key)
    return {IpcVerdict::Refuse, "IPC request refused: missing or invalid invoke key"};
  // body_size is the length actually read, which the reader stops just past the cap, so an
  // oversized body lands here.
  if (r.body_size > kMaxIpcBody) return {IpcVerdict::Refuse, "IPC request refused: the request body is too large"};
  return {IpcVerdict::Accept, {}};
}

std::string command_name_from_path(std::string_view path) {
  if (!path.empty() && path[0] == '/') path.remove_prefix(1);
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    // When byte_at gives a negative value the '%' is copied as it is. Otherwise the escape becomes
    // one byte, so "/a%2Fb" gives "a/b".
    int b = path[i] == '%' ? hex::byte_at(path, i + 1) : -1;
    if (b >= 0) {
      out.push_back(static_cast<char>(b));
      i += 2;
    } else {
      out.push_back(path[i]);
    }
  }
  return out;
}

bool glob_match(std::string_view p, std::string_view t) {
  // Matching is greedy with backtracking to the last '*': star holds its pattern position and mark
  // the text position it has swallowed up to. Tracing "a*c" against "abc": 'a' matches, then '*'
  // sets star=1, mark=1. 'c' fails on 'b', so ti becomes 2, and 'c' then matches 'c'.
  size_t pi = 0, ti = 0, star = std::string_view::npos, mark = 0;
  while (ti < t.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == t[ti])) {
      ++pi, ++ti;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = ti;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // Trailing stars match the empty rest of the text, so "ab*" matches "ab".
  return pi == p.size();
}

bool opener_allows(std::string_view url) {
  for (auto pattern : config::opener_url_scope())
    if (glob_match(pattern, url)) return true;
  return false;
}

Routed route_call(std::string_view name, std::string_view window_label, bool local_page) {
  constexpr std::string_view kPlugin = "plugin:";
  // A name without the "plugin:" prefix goes to the dispatcher with no grant check here.
  if (name.substr(0, kPlugin.size()) != kPlugin) return {Route::Command, {}};
  std::string_view rest = name.substr(kPlugin.size());
  size_t bar = rest.find('|');
  std::string_view plugin = bar == std::string_view::npos ? rest : rest.substr(0, bar);
  // Without '|' the command is empty, and only a grant whose command is also empty can match it.
  std::string_view command = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
  bool granted = false;
  // Grants apply only to a local page and only when their context is "local", so a call from a
  // non-local page is always refused.
  if (local_page) {
    for (const auto& a : config::allowed_commands()) {
      if (a.plugin == plugin && a.command == command && a.context == "local" && glob_match(a.window_pattern, window_label)) {
        granted = true;
        break;
      }
    }
  }
  std::string call = std::string(plugin) + "." + std::string(command);
  if (!granted) return {Route::Refused, call + " not allowed on window \"" + std::string(window_label) + "\""};
  if (plugin == "dialog" && command == "open") return {Route::DialogOpen, {}};
  if (plugin == "opener" && command == "open_url") return {Route::OpenUrl, {}};
  // A granted shell call other than the two served above is still refused.
  return {Route::Refused, call + " is not available to the page"};
}

IpcResponse to_response(const Answer& a) {
  switch (a.kind) {
    case Answer::Kind::Json: return {200, "application/json", a.body};
    case Answer::Kind::Bytes: return {200, "application/octet-stream", a.body};
    // An Error answer falls out of the switch to the 400 below, and so would any other kind value.
    case Answer::Kind::Error: break;
  }
  return {400, "text/plain; charset=utf-8", a.body};
}

IpcResponse refusal(std::string reason) { return {403, "text/plain; charset=utf-8", std::move(reason)}; }

}  // namespace pelvaro::shell
