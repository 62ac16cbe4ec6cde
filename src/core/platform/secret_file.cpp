// The secret file and the choice between it and the keyring.
#include "platform/secret_file.h"

#include "platform/debug_log.h"
#include "platform/errors.h"
#include "platform/secret_store.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <utility>

namespace tw {

namespace {

using TEntries = std::map<std::pair<std::string, std::string>, std::string>; // (scope, name)

// Rewrites within one process are serialised; processes replace the file whole, so a reader
// never sees half of one.
std::mutex fileLock;

// Each byte becomes two lowercase digits, high nibble first, so "A" (0x41) becomes "41" and the
// output never holds a blank or line break.
std::string Hex(std::string_view text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() * 2);
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0xF];
    }
    return out;
}

// Inverse of Hex that also accepts uppercase digits; an odd length or any non-hex character
// rejects the whole field instead of decoding part of it.
std::optional<std::string> FromHex(std::string_view text) {
    if (text.size() % 2 != 0)
        return std::nullopt;
    const auto digit = [](char ch) -> int {
        if (ch >= '0' && ch <= '9')
            return ch - '0';
        if (ch >= 'a' && ch <= 'f')
            return ch - 'a' + 10;
        if (ch >= 'A' && ch <= 'F')
            return ch - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
    }
    return out;
}

// Lines that do not read as an entry (a comment, a damaged line) are skipped.
TEntries ReadEntries(const std::string& path) {
    TEntries entries;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    // A missing or unreadable file yields no lines and so an empty map, which Lookup reports as no
    // entry.
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == ';')
            continue;
        std::istringstream fields(line);
        std::string scope, name, secret;
        // Fields are split on whitespace, so a line needs three of them; anything after the third
        // is ignored.
        if (!(fields >> scope >> name >> secret))
            continue;
        auto scopeText = FromHex(scope);
        auto nameText = FromHex(name);
        // "-" stands for an empty secret, since an empty third field could not be read by the
        // stream extraction above.
        auto secretText = FromHex(secret == "-" ? "" : secret);
        // A later line with the same (scope, name) overwrites an earlier one.
        if (scopeText && nameText && secretText)
            entries[{std::move(*scopeText), std::move(*nameText)}] = std::move(*secretText);
    }
    return entries;
}

void WriteAll(int fd, const std::string& content, const std::string& path) {
    std::size_t written = 0;
    // write may take only part of the buffer, so the loop resumes after the bytes already written;
    // an interrupted call is retried.
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw Error("cannot write " + path + ": " + std::strerror(errno));
        written += static_cast<std::size_t>(n);
    }
}

void WriteEntries(const std::string& path, const TEntries& entries) {
    // With no entries left the file is removed rather than written empty; an already missing file
    // counts as done.
    if (entries.empty()) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            throw Error("cannot remove " + path + ": " + std::strerror(errno));
        return;
    }
    std::string content = "; Tidewire: passwords no desktop keyring took. Readable by its owner "
                          "only; do not share this file.\n";
    for (const auto& [key, secret] : entries)
        content += Hex(key.first) + ' ' + Hex(key.second) + ' ' +
                   (secret.empty() ? std::string("-") : Hex(secret)) + '\n';

    // The process id keeps two processes from writing the same temporary file.
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    // The mode is given at creation and set again past the umask: the secret is never in a
    // file others may read, not even for a moment.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Error("cannot write " + temporary + ": " + std::strerror(errno));
    try {
        if (::fchmod(fd, 0600) != 0)
            throw Error("cannot protect " + temporary + ": " + std::strerror(errno));
        WriteAll(fd, content, temporary);
        // The data reaches the disk before the rename makes the name point at it, so a crash
        // leaves the old or the new content.
        if (::fsync(fd) != 0)
            throw Error("cannot write " + temporary + ": " + std::strerror(errno));
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        // On any failure the temporary file is closed and removed and the error rethrown, leaving
        // the existing file untouched.
        throw;
    }
    ::close(fd);
    // rename replaces the old file in one step; if it fails, the temporary copy is removed so no
    // stray file holding the secret stays behind.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        ::unlink(temporary.c_str());
        throw Error("cannot write " + path + ": " + reason);
    }
}

} // namespace

std::optional<std::string> TSecretFile::Lookup(std::string_view name,
                                               std::string_view scope) const {
    std::lock_guard guard(fileLock);
    const TEntries entries = ReadEntries(path_);
    // Entries are keyed (scope, name), the reverse of the parameter order.
    const auto it = entries.find({std::string(scope), std::string(name)});
    if (it == entries.end())
        return std::nullopt;
    return it->second;
}

void TSecretFile::Store(std::string_view name, std::string_view scope, std::string_view secret) {
    std::lock_guard guard(fileLock);
    // Reading, changing and rewriting happen under one lock, so two threads of this process cannot
    // lose each other's update.
    TEntries entries = ReadEntries(path_);
    entries[{std::string(scope), std::string(name)}] = std::string(secret);
    WriteEntries(path_, entries);
}

void TSecretFile::Clear(std::string_view name, std::string_view scope) {
    std::lock_guard guard(fileLock);
    TEntries entries = ReadEntries(path_);
    // When there is nothing to forget the file is not rewritten, so a missing file is not created.
    if (entries.erase({std::string(scope), std::string(name)}) == 0)
        return;
    WriteEntries(path_, entries);
}

TSecretPlace KeepSecret(std::string_view name, std::string_view scope, std::string_view secret,
                        const std::string& filePath) {
    TSecretFile file(filePath);
    // StoreSecret returns Keyring only when the keyring took the secret; otherwise it has kept the
    // secret in session memory.
    if (StoreSecret(name, scope, secret) == SecretStorage::Keyring) {
        try {
            // A copy left in the file by an earlier run would otherwise outlive the keyring entry;
            // failing to remove it is only logged because the secret is already kept.
            file.Clear(name, scope);
        } catch (const Error&) {
            LogDroppedError("secrets", "an older copy in " + filePath + " was not removed");
        }
        return TSecretPlace::Keyring;
    }
    // The memory copy would only shadow the file for the rest of the session.
    ClearSecret(name, scope);
    // May throw, and by then the session copy has already been dropped.
    file.Store(name, scope, secret);
    return TSecretPlace::File;
}

std::optional<std::string> FindSecret(std::string_view name, std::string_view scope,
                                      const std::string& filePath) {
    if (auto secret = LookupSecret(name, scope))
        return secret;
    return TSecretFile(filePath).Lookup(name, scope);
}

void ForgetSecret(std::string_view name, std::string_view scope, const std::string& filePath) {
    // Both places are cleared because the secret may be in either, depending on whether a keyring
    // answered when it was stored.
    ClearSecret(name, scope);
    try {
        TSecretFile(filePath).Clear(name, scope);
    } catch (const Error&) {
        LogDroppedError("secrets", "an entry of " + filePath + " was not removed");
    }
}

std::string SecretFileWarning(const std::string& filePath) {
    return "No desktop keyring answered: the password is kept in " + filePath +
           ", readable by you only.";
}

} // namespace tw
