// Commands of this module are connected here as the module lands.
#include "lib/dispatch.h"

namespace pelvaro {
void add_stamp_commands(CommandTable&) {}
}  // namespace pelvaro
