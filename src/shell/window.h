#pragma once
// The GTK window with its web view: asset scheme, IPC scheme, bridge, dialogs, opener, drops.
#include <expected>
#include <string>

#include "db/database.h"
#include "shell/app_context.h"

namespace pelvaro::shell {

struct ShellOptions {
  bool automation = false;  // let WebKitWebDriver drive the window
  // A web-process crash ends the program with kPageCrashExit instead of loading the page again,
  // so a driven test fails at once instead of talking to a fresh page.
  bool exit_on_page_crash = false;
};
inline constexpr int kPageCrashExit = 3;

// Creates the window and runs the event loop until it closes; then ends the running command's
// children and temporary files. Returns the loop's exit code, or an error text when the shell
// cannot start.
std::expected<int, std::string> run_shell(AppContext context, db::DbState& db, const std::string& invoke_key,
                                          const ShellOptions& options);

}  // namespace pelvaro::shell
