#pragma once
#include "shell/assets.h"

namespace pelvaro::shell {

// Settles the environment the web view's processes inherit. Call it first in main, before any
// thread exists (setenv races with every getenv of another thread).
void prepare_web_environment();

// The program: database, application context, window and event loop; ends the process with the
// loop's code, or with a failure status and a message on standard error when start-up fails.
[[noreturn]] void run(int argc, char** argv, const AssetTable& assets);

}  // namespace pelvaro::shell
