#pragma once
#include "shell/assets.h"

namespace pelvaro::shell {

// The program: database, application context, window and event loop; ends the process with the
// loop's code, or with a failure status and a message on standard error when start-up fails.
[[noreturn]] void run(int argc, char** argv, const AssetTable& assets);

}  // namespace pelvaro::shell
