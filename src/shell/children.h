#pragma once

namespace pelvaro::shell {

// Ends the engine's child processes (their process groups) when the window closes mid-command.
// Points at the process module's `terminate_all_children` once that module is in the tree.
void end_engine_children();

}  // namespace pelvaro::shell
