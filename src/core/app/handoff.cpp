// Hand-off text rules, forwarding of a second start, and publishing the window's socket.
#include "app/handoff.h"

#include "platform/debug_log.h"
#include "app/vendor_values.h"
#include "platform/errors.h"
#include "platform/single_instance.h"

namespace tw {

namespace {

// Only space and tab count as blanks here; JoinCommandLine collapses runs of them.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
// Every byte up to and including the space counts as trimmable, control characters and newlines
// too. The unsigned cast keeps bytes of 0x80 and above (UTF-8) from reading as negative and being
// trimmed.
bool IsTrimmed(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

} // namespace

std::vector<std::string> CommandLineArguments(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    // Starts at 1 to skip the program name. A null entry becomes an empty argument.
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i] ? argv[i] : "");
    return arguments;
}

std::string JoinCommandLine(const std::vector<std::string>& arguments) {
    std::string joined;
    for (const std::string& argument : arguments) {
        joined += argument;
        // Each argument is followed by one space, so "a" and "b\t\tc" join to "a b\t\tc " before
        // collapsing.
        joined += ' ';
    }
    // Blanks inside a quoted argument collapse too, as they do between arguments.
    std::string collapsed;
    collapsed.reserve(joined.size());
    for (char c : joined) {
        if (IsBlank(c)) {
            // Only the first blank of a run is kept, and a tab is turned into a space, giving "a b
            // c ".
            if (!collapsed.empty() && collapsed.back() == ' ')
                continue;
            c = ' ';
        }
        collapsed += c;
    }
    return collapsed;
}

std::string BuildHandOffText(const std::vector<std::string>& arguments) {
    return TrimHandOffText(JoinCommandLine(arguments));
}

std::string TrimHandOffText(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsTrimmed(text[begin]))
        ++begin;
    // The `end > begin` check stops an all-blank text at begin == end, so it yields an empty
    // string.
    while (end > begin && IsTrimmed(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

std::optional<std::string> HandOffLink(std::string_view text) {
    // The trim only decides whether there is a link; the returned link keeps the text's own
    // blanks.
    if (TrimHandOffText(text).empty())
        return std::nullopt;
    const auto separator = text.find(kHandOffSeparator);
    return std::string(separator == std::string_view::npos ? text : text.substr(0, separator));
}

std::string HandOffTitle(std::string_view text) {
    const auto separator = text.find(kHandOffSeparator);
    if (separator == std::string_view::npos)
        return {};
    return std::string(text.substr(separator + kHandOffSeparator.size()));
}

SendResult ForwardCommandLine(const std::string& homeFolder,
                              const std::vector<std::string>& arguments,
                              std::chrono::milliseconds timeout) {
    const std::string text = BuildHandOffText(arguments);
    std::string socketPath;
    try {
        socketPath = ReaderSocketPath(homeFolder);
    } catch (const Error&) {
        LogDroppedError("hand-off", "no runtime folder, so no reader to hand the command line to");
        // Without the runtime folder no reader can be listening either.
        return {SendStatus::NoWindow, 0};
    }
    // The text is sent even when it is empty.
    return SendCopyData(socketPath, kSecondStartCopyData, text, timeout);
}

bool PublishWindowHandle(const std::string& socketPath) {
    try {
        WriteVendorValue("Exchange", "handle", socketPath);
        return true;
    } catch (const SilentAbort&) {
        // The key store's message was shown; start-up goes on without the value.
        return false;
    }
}

} // namespace tw
