#pragma once
// The GTK window with its web view: asset scheme, IPC scheme, bridge, dialogs, opener, drops.
#include <expected>
#include <string>

#include "db/database.h"
#include "shell/app_context.h"

namespace pelvaro::shell {

struct ShellOptions {
  bool automation = false;  // let WebKitWebDriver drive the window
};

// Creates the window and runs the event loop until it closes; then ends the running command's
// children and temporary files. Returns the loop's exit code, or an error text when the shell
// cannot start.
std::expected<int, std::string> run_shell(AppContext context, db::DbState& db, const std::string& invoke_key,
                                          const ShellOptions& options);

}  // namespace pelvaro::shell
