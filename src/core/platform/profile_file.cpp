/*
 * Reads and edits INI-style profile files while keeping their layout: a file is parsed into a list
 * of lines that keep their original text, each tagged as a section header, a key line or other
 * text, and saved back line by line. Reads go through Reload, which reparses only when the file's
 * size or nanosecond modification time differs from the last parse or save. WriteString, DeleteKey
 * and EraseSection each take a flock on the file's folder, force a fresh parse, edit the line list
 * and save through an atomic rename, so writers in other processes do not drop each other's
 * changes. Section and key names are trimmed and compared ignoring ASCII case, and the first match
 * wins.
 */
#include "platform/profile_file.h"

#include "platform/errors.h"
#include "platform/paths.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {

namespace {

// Only ASCII whitespace counts, so bytes of multi-byte UTF-8 characters are never trimmed.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Only A to Z are folded; any other byte, including non-ASCII, must match exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Cuts a UTF-8 text to at most `maxChars` code points.
std::string LimitChars(std::string_view text, size_t maxChars) {
    size_t chars = 0;
    size_t i = 0;
    while (i < text.size()) {
        // The cut falls before a lead byte, so a multi-byte sequence is never split.
        if (chars == maxChars)
            return std::string(text.substr(0, i));
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length (0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx
        // 4), and any other byte counts as one character; "héllo" with maxChars 2 gives "hé",
        // three bytes.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        i += len;
        ++chars;
    }
    return std::string(text);
}

std::string ValueOf(std::string_view lineText) {
    const auto eq = lineText.find('=');
    // Called only for Key lines, whose text holds '=', so the search always succeeds; everything
    // after the first '=' is the value, so "a=b=c" yields "b=c".
    std::string_view value = Trim(lineText.substr(eq + 1));
    // One pair of matching outer quotes is removed: "\"x \"" gives "x ", while a value opening
    // with '"' and closing with '\'' keeps both quotes.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return LimitChars(value, ProfileFile::kMaxValueChars);
}

// Serialises read-modify-write cycles of profile files between processes (the reader, the
// updater and the link hook share the key store). The lock is taken on the file's folder,
// since the file itself is replaced by a rename on every write.
class FolderWriteLock {
public:
    // The folder is locked because the file gets a new inode with every rename; if the folder
    // cannot be opened, the edit goes ahead unlocked. flock is retried when a signal interrupts
    // it.
    explicit FolderWriteLock(const std::string& filePath) {
        const auto slash = filePath.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : filePath.substr(0, slash + 1);
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FolderWriteLock() {
        if (fd_ >= 0)
            ::close(fd_); // closing releases the lock
    }
    FolderWriteLock(const FolderWriteLock&) = delete;
    FolderWriteLock& operator=(const FolderWriteLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace

ProfileFile::ProfileFile(std::string path) : path_(std::move(path)) {}

bool ProfileFile::Exists() const { return FileExists(path_); }

// An existing file is left untouched; a missing one is created empty.
void ProfileFile::CreateIfMissing() {
    if (!Exists())
        WriteFileAtomically(path_, std::string());
}

// A missing file becomes an empty line list with size and time -1, so once the file appears its
// size, zero or more, never matches and it is parsed.
void ProfileFile::Reload() const {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) {
        lines_.clear();
        bom_ = crlf_ = false;
        size_ = -1;
        mtimeNs_ = -1;
        loaded_ = true;
        return;
    }
    const long long mtime = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    // Writers clear loaded_ to force a parse here even when size and time look unchanged.
    if (loaded_ && st.st_size == size_ && mtime == mtimeNs_)
        return;
    lines_.clear();
    bom_ = crlf_ = false;
    std::string content = ReadWholeFile(path_).value_or(std::string());
    size_t pos = 0;
    // A UTF-8 byte order mark is kept off the first line and remembered, so Save writes it back.
    if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        bom_ = true;
        pos = 3;
    }
    // Only the first line ending sets crlf_: "a=1\r\nb=2\n" gives true and Save then ends every
    // line with \r\n. A trailing '\r' is stripped from every line either way.
    bool firstEnd = true;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        const bool hasEnd = end != std::string::npos;
        if (!hasEnd)
            end = content.size();
        std::string text = content.substr(pos, end - pos);
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
            if (firstEnd)
                crlf_ = true;
        }
        if (hasEnd)
            firstEnd = false;
        Line line;
        line.text = std::move(text);
        const std::string_view trimmed = Trim(line.text);
        // "[ Main ]" gives the name "Main"; a header without ']' takes the rest of the line as its
        // name, and text after ']' is ignored.
        if (!trimmed.empty() && trimmed.front() == '[') {
            const auto close = trimmed.find(']');
            line.kind = Line::Section;
            line.name = std::string(Trim(trimmed.substr(1, close == std::string_view::npos
                                                               ? std::string_view::npos
                                                               : close - 1)));
        } else if (!trimmed.empty() && trimmed.front() != ';' &&
                   trimmed.find('=') != std::string_view::npos) {
            // Lines opening with ';' are comments even when they hold '='; they and other text
            // lines keep their text and are written back unchanged.
            line.kind = Line::Key;
            line.name = std::string(Trim(trimmed.substr(0, trimmed.find('='))));
        }
        lines_.push_back(std::move(line));
        // Past the last byte when no newline ends the file, which ends the loop; a file ending in
        // a newline therefore gets no extra empty line.
        pos = end + 1;
    }
    size_ = st.st_size;
    mtimeNs_ = mtime;
    loaded_ = true;
}

void ProfileFile::Save() const {
    std::string content;
    if (bom_)
        content = "\xEF\xBB\xBF";
    // Every line, the last included, gets the line ending, so a saved file ends with a line break.
    const char* eol = crlf_ ? "\r\n" : "\n";
    for (const Line& line : lines_) {
        content += line.text;
        content += eol;
    }
    WriteFileAtomically(path_, content);
    // The next read reloads only if someone else changes the file after us.
    struct stat st {};
    // Taking the stamp of the file just written keeps the next read from reparsing it; a later
    // change by another process still differs.
    if (::stat(path_.c_str(), &st) == 0) {
        size_ = st.st_size;
        mtimeNs_ = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    }
}

long ProfileFile::FindSection(std::string_view section) const {
    const std::string_view wanted = Trim(section);
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Line::Section && EqualNoCase(lines_[i].name, wanted))
            return static_cast<long>(i);
    return -1;
}

// Returns the index of the next header, or lines_.size() for the last section; lines before the
// first header belong to no section.
long ProfileFile::SectionEnd(long sectionIndex) const {
    size_t i = static_cast<size_t>(sectionIndex) + 1;
    while (i < lines_.size() && lines_[i].kind != Line::Section)
        ++i;
    return static_cast<long>(i);
}

long ProfileFile::FindKey(long sectionIndex, std::string_view key) const {
    const std::string_view wanted = Trim(key);
    const long end = SectionEnd(sectionIndex);
    for (long i = sectionIndex + 1; i < end; ++i)
        if (lines_[i].kind == Line::Key && EqualNoCase(lines_[i].name, wanted))
            return i;
    return -1;
}

// Reload runs first so the answer reflects writes by other processes; with duplicate sections or
// keys only the first of each is consulted.
std::optional<std::string> ProfileFile::Find(std::string_view section, std::string_view key) const {
    Reload();
    const long s = FindSection(section);
    if (s < 0)
        return std::nullopt;
    const long k = FindKey(s, key);
    if (k < 0)
        return std::nullopt;
    return ValueOf(lines_[k].text);
}

std::string ProfileFile::ReadString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue) const {
    auto value = Find(section, key);
    return value ? *value : std::string(defaultValue);
}

// Accepts an optional sign and a decimal, "0x"/"0X" or "$" hexadecimal number; the whole trimmed
// text must parse or the result is std::nullopt.
std::optional<long long> ProfileFile::ParseInteger(std::string_view text) {
    text = Trim(text);
    if (text.empty())
        return std::nullopt;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // The size check means a lone "0x" is not treated as hexadecimal; it then fails as decimal
    // because the 'x' is left over.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (!text.empty() && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    unsigned long long magnitude = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (ec != std::errc() || ptr != text.data() + text.size())
        return std::nullopt;
    // Unsigned 32-bit hex values come back as their positive value: "$FF0000FF" gives 4278190335.
    if (base == 16 && !negative && magnitude <= 0xFFFFFFFFULL && magnitude > 0x7FFFFFFFULL)
        return static_cast<long long>(magnitude); // hexadecimal colours fill all 32 bits
    // Magnitudes above INT64_MAX are rejected whatever the sign.
    if (magnitude > static_cast<unsigned long long>(INT64_MAX))
        return std::nullopt;
    const long long value = static_cast<long long>(magnitude);
    return negative ? -value : value;
}

std::optional<double> ProfileFile::ParseFloat(std::string_view text) {
    std::string s(Trim(text));
    if (s.empty())
        return std::nullopt;
    // A comma also serves as the decimal separator, so "1,5" reads as 1.5.
    for (char& c : s)
        if (c == ',')
            c = '.';
    double value = 0;
    const char* begin = s.data();
    // std::from_chars does not take a leading '+', so it is skipped here; a '-' is left for
    // from_chars to handle.
    if (*begin == '+')
        ++begin;
    const auto [ptr, ec] = std::from_chars(begin, s.data() + s.size(), value);
    // Infinity and NaN are rejected like malformed text, so callers get their default instead.
    if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string ProfileFile::FormatFloat(double value) {
    char buffer[64];
    // std::to_chars writes the shortest text that reads back as the same double, for example 0.1
    // as "0.1".
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, ptr) : std::string("0");
}

long long ProfileFile::ReadInteger(std::string_view section, std::string_view key,
                                   long long defaultValue) const {
    const auto text = Find(section, key);
    if (!text)
        return defaultValue;
    return ParseInteger(*text).value_or(defaultValue);
}

// Any nonzero integer is true; text that is not an integer, such as "true", gives the default.
bool ProfileFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

double ProfileFile::ReadFloat(std::string_view section, std::string_view key,
                              double defaultValue) const {
    const auto text = Find(section, key);
    if (!text)
        return defaultValue;
    return ParseFloat(*text).value_or(defaultValue);
}

bool ProfileFile::SectionExists(std::string_view section) const {
    Reload();
    return FindSection(section) >= 0;
}

bool ProfileFile::ValueExists(std::string_view section, std::string_view key) const {
    return Find(section, key).has_value();
}

std::vector<std::string> ProfileFile::ReadSection(std::string_view section) const {
    Reload();
    std::vector<std::string> keys;
    const long s = FindSection(section);
    if (s < 0)
        return keys;
    const long end = SectionEnd(s);
    for (long i = s + 1; i < end; ++i) {
        if (lines_[i].kind != Line::Key)
            continue;
        // A key repeated within the section, in any case, is listed once, spelled as first seen,
        // in file order.
        bool seen = false;
        for (const auto& k : keys)
            seen = seen || EqualNoCase(k, lines_[i].name);
        if (!seen)
            keys.push_back(lines_[i].name);
    }
    return keys;
}

std::vector<std::string> ProfileFile::ReadSections() const {
    Reload();
    std::vector<std::string> sections;
    for (const Line& line : lines_) {
        if (line.kind != Line::Section)
            continue;
        // Headers repeated in any case are listed once, in their first spelling and file order.
        bool seen = false;
        for (const auto& s : sections)
            seen = seen || EqualNoCase(s, line.name);
        if (!seen)
            sections.push_back(line.name);
    }
    return sections;
}

void ProfileFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    FolderWriteLock lock(path_);
    loaded_ = false; // re-read under the lock: another process may have just written
    Reload();
    Line keyLine;
    keyLine.kind = Line::Key;
    // The name is stored trimmed; the section keeps the caller's spelling only when it is newly
    // created.
    keyLine.name = std::string(Trim(key));
    // A value is one line: a line break inside it would cut the file's lines apart.
    std::string oneLine(value);
    for (char& c : oneLine)
        if (c == '\r' || c == '\n')
            c = ' ';
    // A replaced line is rebuilt whole: "  Width = 10" written with key "Width" and value "20"
    // becomes "Width=20", without the old spacing or spelling.
    keyLine.text = keyLine.name + "=" + oneLine;
    const long s = FindSection(section);
    // A missing section is added at the end of the file, followed by the new key.
    if (s < 0) {
        // A new section is set apart from the previous one by a blank line.
        if (!lines_.empty() && !Trim(lines_.back().text).empty())
            lines_.push_back(Line{});
        Line header;
        header.kind = Line::Section;
        header.name = std::string(Trim(section));
        header.text = "[" + header.name + "]";
        lines_.push_back(std::move(header));
        lines_.push_back(std::move(keyLine));
    } else if (const long k = FindKey(s, key); k >= 0) {
        lines_[k] = std::move(keyLine);
    } else {
        // After the section's last non-blank line, so the blank line before the next
        // section stays where it is.
        long insertAt = s + 1;
        // For [A], x=1, a blank line and [B]: s is 0, end is 3, the last non-blank line is 1, so
        // the key lands at 2, before the blank line; in an empty section it follows the header.
        const long end = SectionEnd(s);
        for (long i = s + 1; i < end; ++i)
            if (!Trim(lines_[i].text).empty())
                insertAt = i + 1;
        lines_.insert(lines_.begin() + insertAt, std::move(keyLine));
    }
    Save();
}

void ProfileFile::WriteInteger(std::string_view section, std::string_view key, long long value) {
    WriteString(section, key, std::to_string(value));
}

void ProfileFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void ProfileFile::WriteFloat(std::string_view section, std::string_view key, double value) {
    WriteString(section, key, FormatFloat(value));
}

// Nothing is saved when the section or key is missing, and only the first matching key line is
// removed.
void ProfileFile::DeleteKey(std::string_view section, std::string_view key) {
    FolderWriteLock lock(path_);
    loaded_ = false; // re-read under the lock: another process may have just written
    Reload();
    const long s = FindSection(section);
    if (s < 0)
        return;
    const long k = FindKey(s, key);
    if (k < 0)
        return;
    lines_.erase(lines_.begin() + k);
    Save();
}

void ProfileFile::EraseSection(std::string_view section) {
    FolderWriteLock lock(path_);
    loaded_ = false; // re-read under the lock: another process may have just written
    Reload();
    const long s = FindSection(section);
    if (s < 0)
        return;
    // Removes the header and every line up to the next header, including the comments and blank
    // lines that follow it.
    lines_.erase(lines_.begin() + s, lines_.begin() + SectionEnd(s));
    Save();
}

} // namespace tw
