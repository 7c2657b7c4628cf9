#pragma once

namespace pelvaro::shell {

// Ends the engine's child processes (their process groups) when the window closes mid-command;
// no engine starts after it.
void end_engine_children();

// Ends the engines running now for a page that is gone; the reloaded page may start new ones.
void stop_engine_children();

}  // namespace pelvaro::shell
