#include "shell/app.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/startup.h"
#include "shell/app_context.h"
#include "shell/bridge.h"
#include "shell/window.h"

namespace pelvaro::shell {

namespace {
[[noreturn]] void fail(const std::string& message, int status = 1) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(status);
}
}  // namespace

void prepare_web_environment() {
  // WebKit paints the page's tiles on GPU worker threads (here software GL), and that painting
  // crashed the web process under ordinary use. Skia's CPU painting keeps the page's look
  // (backdrop blur, animations) at the same idle cost, where the hardware-acceleration policy
  // "never" drops the backdrop blur. The web process reads the switch at its start, from the
  // environment it inherits; a value the user set stays theirs.
  ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

void run(int argc, char** argv, const AssetTable& assets) {
  ShellOptions options;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  options.exit_on_page_crash = options.automation;

  auto db = open_default_database(platform::Env::current());
  if (!db) fail(db.error());
  // The connection lives until the process ends; every statement is autocommitted.
  db::DbState* state = db->release();

  std::string key = generate_invoke_key();

  auto context = build_app_context_on_thread(assets);
  if (!context) fail(context.error(), 101);

  auto code = run_shell(std::move(*context), *state, key, options);
  if (!code) fail("Failed to run the application: " + code.error());
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(*code);
}

}  // namespace pelvaro::shell
