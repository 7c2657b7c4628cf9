#pragma once
// The IPC scheme's rules: which requests are taken, where a call goes, how an answer travels.
#include <optional>
#include <string>
#include <string_view>

#include "lib/dispatch.h"

namespace pelvaro::shell {

// Larger bodies are refused before anything is read from them.
inline constexpr size_t kMaxIpcBody = 16u << 20;

struct IpcRequest {
  std::string method;
  std::optional<std::string> origin;      // the request's Origin header
  std::optional<std::string> key;         // the invoke key header
  std::string page_origin;                // origin of the page shown in the requesting view
  size_t body_size = 0;
};

enum class IpcVerdict { Accept, Preflight, Refuse };
struct IpcCheck {
  IpcVerdict verdict;
  std::string reason;  // for a refusal
};

IpcCheck check_ipc_request(const IpcRequest& r, std::string_view invoke_key);

using pelvaro::json_nests_deeper_than;
using pelvaro::kMaxJsonDepth;

// "scheme://host[:port]" of a URI ("" when it has none).
std::string origin_of(std::string_view uri);

// The command name carried in a request path ("/cmd_merge_pdfs", percent-encoded).
std::string command_name_from_path(std::string_view path);

enum class Route { Command, DialogOpen, OpenUrl, Refused };
struct Routed {
  Route route;
  std::string error;
};
// Program commands go to the dispatcher; shell commands ("plugin:NAME|COMMAND") must be granted to
// the calling window and page, and only the open dialog and the URL opener are served.
Routed route_call(std::string_view name, std::string_view window_label, bool local_page);

// '*' matches any run of characters, '?' one character.
bool glob_match(std::string_view pattern, std::string_view text);
// Whether the opener may hand this address to the system.
bool opener_allows(std::string_view url);

struct IpcResponse {
  int status = 200;
  std::string content_type;
  std::string body;
};
IpcResponse to_response(const Answer& a);
IpcResponse refusal(std::string reason);

}  // namespace pelvaro::shell
