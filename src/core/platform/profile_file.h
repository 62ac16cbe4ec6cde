// Profile (INI) files: the settings file, language files and the key store are kept in
// this format. Semantics are those of the classic profile functions:
// - "[Section]" opens a section; "key=value" gives a value; lines starting with ';' are
//   comments. Section and key names compare without regard to (ASCII) case; the first
//   matching section and key win.
// - Values are trimmed of blanks, a pair of enclosing quotes (" or ') is removed, and at
//   most 2047 characters are returned.
// - Line breaks inside a written value become blanks.
// - Writing one key replaces only that key's line and keeps every other line of the file;
//   a new key goes after the last key of its section, a new section to the end.
// - Integers: decimal, or hexadecimal after "0x"/"0X"; anything else yields the default.
//   Booleans are written 1/0 and read as integer != 0. Floats are written with a point
//   and read with a point or a comma; an unreadable float yields the default.
// Files are UTF-8 (a leading byte-order mark is accepted and kept). Every write rewrites
// the file through a rename, so a crash never leaves it half-written. Reads see changes
// made to the file by others (the file is re-read when its size or time changed).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tw {

class ProfileFile {
public:
    static constexpr size_t kMaxValueChars = 2047;

    explicit ProfileFile(std::string path);

    const std::string& FileName() const { return path_; }
    bool Exists() const;
    // Creates the file empty when it does not exist. Throws tw::Error when it cannot.
    void CreateIfMissing();

    // std::nullopt when the section or key is missing.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    long long ReadInteger(std::string_view section, std::string_view key,
                          long long defaultValue) const;
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
    double ReadFloat(std::string_view section, std::string_view key, double defaultValue) const;

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    // Key names of a section, in file order (first spelling of each).
    std::vector<std::string> ReadSection(std::string_view section) const;
    std::vector<std::string> ReadSections() const;

    // Writes throw tw::Error when the file cannot be written.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, long long value);
    void WriteBool(std::string_view section, std::string_view key, bool value);
    void WriteFloat(std::string_view section, std::string_view key, double value);
    void DeleteKey(std::string_view section, std::string_view key);
    void EraseSection(std::string_view section);

    // Text-to-number rules used for every integer read (exposed for other readers).
    static std::optional<long long> ParseInteger(std::string_view text);
    static std::optional<double> ParseFloat(std::string_view text);
    static std::string FormatFloat(double value);

private:
    struct Line {
        std::string text;          // the line as stored, without its end
        enum Kind { Other, Section, Key } kind = Other;
        std::string name;          // section or key name, trimmed
    };

    void Reload() const;
    void Save() const;
    // Index of the section header line, or -1.
    long FindSection(std::string_view section) const;
    // Index of the key line within the section starting at sectionIndex, or -1.
    long FindKey(long sectionIndex, std::string_view key) const;
    long SectionEnd(long sectionIndex) const;

    std::string path_;
    mutable std::vector<Line> lines_;
    mutable bool bom_ = false;
    mutable bool crlf_ = false;
    mutable bool loaded_ = false;
    mutable off_t size_ = -1;
    mutable long long mtimeNs_ = -1;
};

} // namespace tw
