#include "shell/children.h"

// CALL SITE: the process module provides `pelvaro::platform::terminate_all_children()`; until it
// is in the tree, no child processes are started by this program and there is nothing to end.
#if __has_include("platform/process.h")
#include "platform/process.h"
#define PELVARO_HAVE_PROCESS_MODULE 1
#endif

namespace pelvaro::shell {

void end_engine_children() {
#ifdef PELVARO_HAVE_PROCESS_MODULE
  platform::terminate_all_children();
#endif
}

}  // namespace pelvaro::shell
