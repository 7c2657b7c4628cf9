#pragma once
// The application's fixed configuration: identity, the one main window, the page's permissions.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pelvaro::config {

struct SemVer {
  uint32_t major, minor, patch;
};

struct PackageIdentity {
  std::string_view product_name;
  std::string_view version_text;
  SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
  std::string_view bundle_identifier;
};

inline constexpr PackageIdentity kIdentity{
    "Pelvaro", "1.0.0", {1, 0, 0}, "ZAE Team",
    "Pelvaro - Ứng dụng xử lý PDF chuyên nghiệp trên thiết bị", "pelvaro", "com.pelvaro.zae"};

struct MainWindowRecord {
  std::string_view label;
  bool create;
  std::string_view url;
  std::string_view title;
  double width, height;
  double min_width, min_height;
  std::optional<double> max_width, max_height, x, y;
  bool center;
  bool resizable, maximizable, minimizable, closable;
  bool fullscreen, maximized;
  bool focus, focusable, visible;
  bool decorations, shadow, transparent;
  bool always_on_top, always_on_bottom, visible_on_all_workspaces, skip_taskbar, content_protected;
  bool drag_drop_enabled;
  bool incognito;
  bool zoom_hotkeys_enabled, browser_extensions_enabled;
};

inline constexpr MainWindowRecord kMainWindow{
    .label = "main",
    .create = true,
    .url = "index.html",
    .title = "Pelvaro - Gộp, Chỉnh sửa & Chuyển đổi PDF",
    .width = 1150, .height = 780,
    .min_width = 950, .min_height = 650,
    .max_width = std::nullopt, .max_height = std::nullopt, .x = std::nullopt, .y = std::nullopt,
    .center = true,
    .resizable = true, .maximizable = true, .minimizable = true, .closable = true,
    .fullscreen = false, .maximized = false,
    .focus = true, .focusable = true, .visible = true,
    .decorations = true, .shadow = true, .transparent = false,
    .always_on_top = false, .always_on_bottom = false, .visible_on_all_workspaces = false,
    .skip_taskbar = false, .content_protected = false,
    .drag_drop_enabled = true,
    .incognito = false,
    .zoom_hotkeys_enabled = false, .browser_extensions_enabled = false,
};

// Resources of a Windows build of the executable: the application icon group and its version block.
inline constexpr int kIconResourceId = 32512;
inline constexpr int kIconResourceSizes[] = {16, 24, 32, 48, 64, 256};
struct VersionString {
  std::string_view key, value;
};
inline constexpr std::string_view kVersionStringTable = "000004b0";  // language neutral, Unicode
inline constexpr VersionString kVersionStrings[] = {
    {"CompanyName", "pelvaro"}, {"FileDescription", "Pelvaro"}, {"FileVersion", "1.0.0"},
    {"ProductName", "Pelvaro"}, {"ProductVersion", "1.0.0"},
};
// The manifest's one dependency: the Common Controls library 6.0.0.0, any processor and language.
inline constexpr std::string_view kManifestDependency =
    "<dependency><dependentAssembly><assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" "
    "version=\"6.0.0.0\" processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>"
    "</dependentAssembly></dependency>";

// The page's origin: the asset scheme's host. Calls and navigation are limited to it.
inline constexpr std::string_view kAssetScheme = "pelvaro";
inline constexpr std::string_view kIpcScheme = "pelvaro-ipc";
inline constexpr std::string_view kPageOrigin = "pelvaro://localhost";

// The policy served with every page response.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; style-src 'self'; "
    "img-src 'self' data: blob:; font-src 'self'; connect-src 'self' pelvaro-ipc:";

// Page permissions for the shell's own commands (the program's own commands stand outside them).
struct AllowedCommand {
  std::string_view plugin;
  std::string_view command;
  std::string_view context;         // "local": only pages the program serves itself
  std::string_view window_pattern;  // glob over the calling window's label
};

std::span<const AllowedCommand> allowed_commands();
// The opener's URL scope: allow globs, in order; no deny entries.
std::span<const std::string_view> opener_url_scope();

}  // namespace pelvaro::config
