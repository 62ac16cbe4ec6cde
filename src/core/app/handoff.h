// The hand-off of a link to the running reader: the text rules shared by a second start, the
// link hook and the receiving window, the forwarding a second start runs before it exits, and
// publishing where the running reader listens.
//
// A hand-off text is `link` or `link` + "[BBB]" + `title`. Only the first "[BBB]" counts; the
// reader uses the link and ignores the title. A second start sends its text as COPYDATA with
// dwData 12 and without a terminating zero; the hook sends dwData 0 with the zero counted.
// The receiver takes the text up to the first zero (CopyDataText), so both forms agree.
#pragma once

#include "platform/local_message.h"
#include "platform/single_instance.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

inline constexpr std::string_view kHandOffSeparator = "[BBB]";
// dwData of the COPYDATA message sent by a second start and by the link hook.
inline constexpr uint64_t kSecondStartCopyData = 12;
inline constexpr uint64_t kHookCopyData = 0;

// The command-line arguments after the program name.
std::vector<std::string> CommandLineArguments(int argc, const char* const* argv);

// Joins the arguments, each followed by one space; a run of blanks (spaces, tabs) anywhere in
// the result becomes one space, so "a" "b  c" gives "a b c ". Not trimmed: the start-up
// continuation hands this text on as it is.
std::string JoinCommandLine(const std::vector<std::string>& arguments);

// The text a second start forwards: JoinCommandLine, trimmed.
std::string BuildHandOffText(const std::vector<std::string>& arguments);

// Removes leading and trailing blanks and control characters (every byte up to the space).
std::string TrimHandOffText(std::string_view text);

// The link of a hand-off text: none when the text is empty after trimming; otherwise the text
// as received before the first "[BBB]", or the whole text as received when there is none
// (trimming only decides whether there is a link). A text beginning with "[BBB]" yields an
// empty link, which still counts as a link.
std::optional<std::string> HandOffLink(std::string_view text);

// The title: the text after the first "[BBB]"; empty without one.
std::string HandOffTitle(std::string_view text);

// Where the running reader of a data folder listens is ReaderSocketPath(homeFolder)
// (platform/single_instance.h). The window publishes that path as `handle`, which the
// updater reads.

// What a second start does before it exits: builds the text from the arguments and sends it
// to the reader running on `homeFolder` (COPYDATA, dwData 12, without the zero), also when
// it is empty. Waits
// for the reader to handle it, as long as that takes unless `timeout` says otherwise. Nobody
// listening is not an error for the caller: the hand-off is then lost, as it would be
// without a window.
SendResult ForwardCommandLine(const std::string& homeFolder,
                              const std::vector<std::string>& arguments,
                              std::chrono::milliseconds timeout = kWaitForever);

// Publishes the path the window listens on as the `handle` value of the "Exchange" subkey of
// the vendor key store, for the link hook and the updater. Best effort: when the store cannot
// be written the registry message is shown and false is returned; start-up goes on.
bool PublishWindowHandle(const std::string& socketPath);

} // namespace tw
