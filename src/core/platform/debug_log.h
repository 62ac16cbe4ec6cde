// The program's debug log: one line per event, with the local time and the thread, for
// errors that are caught and dropped on purpose and for what a developer wants to follow. It
// is off by default and costs one atomic load per call while off. It comes on when the
// environment has TIDEWIRE_DEBUG=1 or when EnableDebugLog is called (tidewire-cli --verbose).
// Lines go to standard error, or are appended to the file TIDEWIRE_DEBUG_FILE names. Safe on
// any thread. Not a user-facing log: nothing here is translated and no message box follows.
#pragma once

#include <string_view>

namespace tw {

// Turns the log on or off for the rest of the run, whatever the environment says.
void EnableDebugLog(bool on = true);
// Whether lines are written. The environment is read on the first call.
bool DebugLogEnabled();

// Writes "<time> [<thread>] <where>: <message>". Never throws: a line that cannot be
// written is lost.
void DebugLog(std::string_view where, std::string_view message) noexcept;

// For a catch block that drops an error on purpose: writes `where`, what was dropped and the
// caught exception's text ("unknown exception" for one not derived from std::exception).
// Call it only inside a catch block. Never throws.
void LogDroppedError(std::string_view where, std::string_view dropped) noexcept;

} // namespace tw
