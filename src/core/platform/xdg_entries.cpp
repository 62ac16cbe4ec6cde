#include "platform/xdg_entries.h"

#include "platform/debug_log.h"
#include "platform/errors.h"
#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace tw {

namespace {

constexpr std::string_view kGroupHeader = "[Desktop Entry]";

bool IsReservedInExec(char c) {
    return std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos;
}

// List values are separated by ';', so a ';' inside one item is escaped.
std::string EscapeListItem(std::string_view item) {
    std::string out;
    for (char c : EscapeDesktopString(item)) {
        if (c == ';')
            out += '\\';
        out += c;
    }
    return out;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::string EscapeDesktopString(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case ' ':
            out += i == 0 ? "\\s" : " ";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string QuoteExecArgument(std::string_view argument) {
    bool needsQuotes = argument.empty();
    for (char c : argument)
        needsQuotes = needsQuotes || IsReservedInExec(c);
    std::string out;
    if (needsQuotes)
        out += '"';
    for (char c : argument) {
        if (c == '%') {
            out += "%%";
            continue;
        }
        if (needsQuotes && (c == '"' || c == '`' || c == '$' || c == '\\'))
            out += '\\';
        out += c;
    }
    if (needsQuotes)
        out += '"';
    return out;
}

std::string FormatExecValue(const std::vector<std::string>& command, std::string_view fieldCode) {
    std::string line;
    for (const std::string& argument : command) {
        if (!line.empty())
            line += ' ';
        line += QuoteExecArgument(argument);
    }
    if (!fieldCode.empty()) {
        if (!line.empty())
            line += ' ';
        line += fieldCode;
    }
    return EscapeDesktopString(line);
}

std::string FormatDesktopEntry(const DesktopEntry& entry) {
    std::string text = std::string(kGroupHeader) + "\n";
    text += "Type=Application\n";
    text += "Name=" + EscapeDesktopString(entry.name) + "\n";
    if (!entry.comment.empty())
        text += "Comment=" + EscapeDesktopString(entry.comment) + "\n";
    text += "Exec=" + FormatExecValue(entry.command, entry.fieldCode) + "\n";
    if (!entry.icon.empty())
        text += "Icon=" + EscapeDesktopString(entry.icon) + "\n";
    if (!entry.mimeTypes.empty()) {
        text += "MimeType=";
        for (const std::string& type : entry.mimeTypes)
            text += EscapeListItem(type) + ";";
        text += "\n";
    }
    text += "Terminal=false\n";
    if (entry.noDisplay)
        text += "NoDisplay=true\n";
    for (const auto& [key, value] : entry.extraKeys)
        text += key + "=" + EscapeDesktopString(value) + "\n";
    return text;
}

std::optional<std::string> ReadDesktopEntryValue(const std::string& path, std::string_view key) {
    const auto content = ReadWholeFile(path);
    if (!content)
        return std::nullopt;
    bool inGroup = false;
    size_t pos = 0;
    while (pos < content->size()) {
        size_t end = content->find('\n', pos);
        if (end == std::string::npos)
            end = content->size();
        const std::string_view line = TrimBlanks(std::string_view(*content).substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            inGroup = line == kGroupHeader;
            continue;
        }
        if (!inGroup)
            continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        if (TrimBlanks(line.substr(0, equals)) == key)
            return std::string(TrimBlanks(line.substr(equals + 1)));
    }
    return std::nullopt;
}

void WriteDesktopEntry(const std::string& path, const DesktopEntry& entry) {
    const auto slash = path.rfind('/');
    if (slash != std::string::npos && !ForceDirectories(path.substr(0, slash + 1)))
        throw Error("Cannot create the folder \"" + path.substr(0, slash + 1) + "\"");
    WriteFileAtomically(path, FormatDesktopEntry(entry));
}

std::string ExecProgram(std::string_view storedExec) {
    // The string escaping first ("\\s" for a leading blank, "\\\\" for a backslash, ...).
    std::string value;
    for (size_t i = 0; i < storedExec.size(); ++i) {
        const char c = storedExec[i];
        if (c != '\\' || i + 1 >= storedExec.size()) {
            value += c;
            continue;
        }
        const char next = storedExec[++i];
        switch (next) {
        case 's':
            value += ' ';
            break;
        case 'n':
            value += '\n';
            break;
        case 't':
            value += '\t';
            break;
        case 'r':
            value += '\r';
            break;
        default:
            value += next;
        }
    }
    // Then the first argument, quoted or up to the first blank; "%%" stands for "%".
    size_t pos = value.find_first_not_of(" \t");
    if (pos == std::string::npos)
        return {};
    std::string program;
    if (value[pos] == '"') {
        for (++pos; pos < value.size() && value[pos] != '"'; ++pos) {
            if (value[pos] == '\\' && pos + 1 < value.size())
                ++pos;
            program += value[pos];
        }
    } else {
        const size_t end = value.find_first_of(" \t", pos);
        program = value.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    }
    std::string unescaped;
    for (size_t i = 0; i < program.size(); ++i) {
        unescaped += program[i];
        if (program[i] == '%' && i + 1 < program.size() && program[i + 1] == '%')
            ++i;
    }
    return unescaped;
}

std::string FindProgram(std::string_view name) {
    auto executable = [](const std::string& path) {
        std::error_code error;
        return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
    };
    if (name.empty())
        return {};
    if (name.find('/') != std::string_view::npos)
        return executable(std::string(name)) ? std::string(name) : std::string();
    const char* searchPath = std::getenv("PATH");
    std::string_view rest = searchPath ? searchPath : "";
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        // Only absolute folders: an entry runs from whatever folder the desktop chooses.
        if (folder.empty() || folder.front() != '/')
            continue;
        std::string candidate(folder);
        if (candidate.back() != '/')
            candidate += '/';
        candidate += name;
        if (executable(candidate))
            return candidate;
    }
    return {};
}

int RefreshStaleHookEntries(const std::string& hookProgram) {
    const std::string folder = ApplicationsFolder();
    std::error_code error;
    if (hookProgram.empty() || !std::filesystem::is_directory(folder, error))
        return 0;
    int rewritten = 0;
    for (const auto& file : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = file.path().filename().string();
        if (name.rfind("tidewire-", 0) != 0 || !name.ends_with(".desktop"))
            continue;
        const std::string path = file.path().string();
        const std::optional<std::string> exec = ReadDesktopEntryValue(path, "Exec");
        if (!exec)
            continue;
        const std::string program = ExecProgram(*exec);
        if (std::filesystem::path(program).filename() != "tidewire-hook" ||
            !FindProgram(program).empty())
            continue;
        const std::optional<std::string> content = ReadWholeFile(path);
        if (!content)
            continue;
        // The first argument is replaced; what follows it (the field code) stays as stored.
        const std::string_view stored = *exec;
        size_t argumentEnd = 0;
        if (!stored.empty() && stored.front() == '"') {
            argumentEnd = 1;
            while (argumentEnd < stored.size() && stored[argumentEnd] != '"')
                argumentEnd += stored[argumentEnd] == '\\' ? 2 : 1;
            argumentEnd = std::min(stored.size(), argumentEnd + 1);
        } else {
            argumentEnd = std::min(stored.size(), stored.find(' '));
        }
        const std::string newExec =
            FormatExecValue({hookProgram}, {}) + std::string(stored.substr(argumentEnd));
        std::string text;
        bool inGroup = false;
        bool replaced = false;
        size_t pos = 0;
        while (pos < content->size()) {
            size_t end = content->find('\n', pos);
            if (end == std::string::npos)
                end = content->size();
            std::string line = content->substr(pos, end - pos);
            pos = end + 1;
            const std::string_view trimmed = TrimBlanks(line);
            if (!trimmed.empty() && trimmed.front() == '[')
                inGroup = trimmed == kGroupHeader;
            else if (inGroup && !replaced && trimmed.starts_with("Exec") &&
                     TrimBlanks(trimmed.substr(0, trimmed.find('='))) == "Exec") {
                line = "Exec=" + newExec;
                replaced = true;
            }
            text += line + "\n";
        }
        try {
            WriteFileAtomically(path, text);
            DebugLog("desktop entries", "pointed " + path + " at " + hookProgram);
            ++rewritten;
        } catch (...) {
            LogDroppedError("desktop entries", "refreshing " + path);
        }
    }
    return rewritten;
}

std::string AutostartFolder() {
    return XdgConfigHome() + "autostart/";
}

std::string ApplicationsFolder() {
    return XdgDataHome() + "applications/";
}

std::string AutostartEntryPath() {
    return AutostartFolder() + "tidewire.desktop";
}

std::string DesktopFileNameFor(std::string_view caption) {
    std::string cleaned;
    for (char c : caption) {
        const auto byte = static_cast<unsigned char>(c);
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-' ||
                          byte >= 0x80;
        if (keep)
            cleaned += c;
        else if (!cleaned.empty() && cleaned.back() != '-')
            cleaned += '-';
    }
    // No leading dots (hidden files, "..") and no trailing separators.
    while (!cleaned.empty() && (cleaned.front() == '.' || cleaned.front() == '-'))
        cleaned.erase(0, 1);
    while (!cleaned.empty() && (cleaned.back() == '-' || cleaned.back() == '.'))
        cleaned.pop_back();
    if (cleaned.empty())
        cleaned = "feed";
    return "tidewire-" + cleaned + ".desktop";
}

bool EnableAutoRun(const std::string& program) {
    DesktopEntry entry;
    entry.name = "Tidewire Reader";
    entry.comment = "Start the Tidewire news reader with the session";
    entry.command = {program.empty() ? ExecutablePath() : program};
    entry.icon = "tidewire";
    entry.extraKeys = {{"X-GNOME-Autostart-enabled", "true"}};
    WriteDesktopEntry(AutostartEntryPath(), entry);
    return true;
}

bool DisableAutoRun() {
    const std::string path = AutostartEntryPath();
    if (::unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR)
        return true;
    return false;
}

} // namespace tw
