#pragma once
// The application context: built once at start-up on a thread of its own, then handed to the shell.
#include <expected>
#include <optional>
#include <string>
#include <span>
#include <string_view>

#include "app_config.h"
#include "shell/assets.h"
#include "shell/icon.h"

namespace pelvaro::shell {

struct AppContext {
  config::PackageIdentity identity;
  config::MainWindowRecord window;
  const AssetTable* assets = nullptr;
  std::optional<WindowIcon> icon;
  std::span<const config::AllowedCommand> permissions;
};

AppContext create_app_context(const AssetTable& assets);

// Builds the context on a thread with an 8 MiB stack and waits for it; the error is the whole
// start-up message.
std::expected<AppContext, std::string> build_app_context_on_thread(const AssetTable& assets);

// The window icon's PNG, embedded at build time.
std::string_view window_icon_png();

}  // namespace pelvaro::shell
