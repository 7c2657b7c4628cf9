// Pelvaro: the window over the native core.
#include "platform/process.h"
#include "shell/app.h"

const pelvaro::shell::AssetTable& PELVARO_ASSETS();

int main(int argc, char** argv) {
  pelvaro::shell::prepare_web_environment();
  // Before any thread exists, so that every thread runs with the same signal setup.
  pelvaro::platform::end_children_on_termination_signals();
  pelvaro::shell::run(argc, argv, PELVARO_ASSETS());
}
