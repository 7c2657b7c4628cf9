/*
 * Forwards the shell's two child-ending calls to the platform process layer.
 */
#include "shell/children.h"

#include "platform/process.h"

namespace pelvaro::shell {

void end_engine_children() { platform::terminate_all_children(); }
void stop_engine_children() { platform::stop_running_children(); }

}  // namespace pelvaro::shell
