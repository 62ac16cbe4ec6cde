// Desktop entry files (the freedesktop.org format): the autostart entry that starts the
// reader with the session, and the application entry that hands feed links and feed files
// to the link hook. Values are escaped as the format requires and commands are written as
// quoted argument lists, so a path with blanks or shell characters stays one argument; no
// shell ever reads these commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw {

struct DesktopEntry {
    std::string name;
    std::string comment;
    // The program and its fixed arguments; each is quoted as needed when written.
    std::vector<std::string> command;
    // A field code such as "%u", written after the command as it is.
    std::string fieldCode;
    std::vector<std::string> mimeTypes;
    std::string icon;
    bool noDisplay = false;
    // Further keys, written in this order after the standard ones (values are escaped).
    std::vector<std::pair<std::string, std::string>> extraKeys;
};

// Escapes a string value: backslash, line feed, tab and carriage return become "\\", "\n",
// "\t" and "\r"; a leading blank becomes "\s".
std::string EscapeDesktopString(std::string_view value);
// One argument of an Exec key, before the string escaping: "%" doubled, and the argument put
// in double quotes (with '"', '`', '$' and '\' escaped) when it holds a reserved character.
std::string QuoteExecArgument(std::string_view argument);
// The Exec value as stored in the file (quoted arguments, then the field code, then the
// string escaping).
std::string FormatExecValue(const std::vector<std::string>& command, std::string_view fieldCode);
// The whole file text of the entry.
std::string FormatDesktopEntry(const DesktopEntry& entry);

// The value of `key` in the "[Desktop Entry]" group of the file, as stored (still escaped).
// std::nullopt when the file, the group or the key is missing.
std::optional<std::string> ReadDesktopEntryValue(const std::string& path, std::string_view key);

// Writes the entry, creating its folder. Throws tw::Error when it cannot.
void WriteDesktopEntry(const std::string& path, const DesktopEntry& entry);

// $XDG_CONFIG_HOME/autostart/ and $XDG_DATA_HOME/applications/.
std::string AutostartFolder();
std::string ApplicationsFolder();
// The autostart entry of the reader: AutostartFolder() + "tidewire.desktop".
std::string AutostartEntryPath();

// A file name for an application entry named by `caption`: "tidewire-" + the caption with
// every character outside letters, digits, '.', '_', '-' and non-ASCII text turned into '-',
// + ".desktop". Captions of different languages therefore give different files.
std::string DesktopFileNameFor(std::string_view caption);

// The program an Exec value (as stored) runs: its first argument with the string escaping
// and the quoting undone. Empty when the value has none.
std::string ExecProgram(std::string_view storedExec);

// The absolute path of `name` on the search path ($PATH), or of `name` itself when it holds a
// '/'; only an executable file counts. Empty when there is none.
std::string FindProgram(std::string_view name);

// Points this program's application entries (ApplicationsFolder()'s "tidewire-*.desktop"
// files) that run a missing `tidewire-hook` (a path that is no executable file, or a bare
// name not on the search path) at `hookProgram`, keeping their other keys and the Exec
// value's arguments. Entries whose hook exists are left alone, so that a user's own choice
// stays. Returns the number of entries rewritten; entries that cannot be rewritten are left
// (a line in the debug log says so).
int RefreshStaleHookEntries(const std::string& hookProgram);

// Starting with the session. EnableAutoRun writes the autostart entry running the current
// executable (or `program`, the reader started by another front end) and returns true; it
// throws tw::Error when the entry cannot be written.
// DisableAutoRun removes the entry; true when no entry is left afterwards (also when there
// was none), false when it exists and cannot be removed.
bool EnableAutoRun(const std::string& program = {});
bool DisableAutoRun();

} // namespace tw
