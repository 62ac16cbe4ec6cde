// Secrets that must outlive the session when no desktop keyring takes them (the passwords of
// sync accounts, and later the logins of channels): one file in the data folder that only its
// owner can read or write, kept by name and scope like the keyring's entries.
//
// The file is made with mode 0600 from its first byte and replaced whole through a temporary
// file of the same mode and a rename, so a crash leaves either the old or the new file and
// never a copy others could read. Names, scopes and secrets are stored hex-encoded, one entry
// a line, so no text can break the file's form. Not for secrets the keyring holds (see
// KeepSecret below, which prefers the keyring).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw {

// The file's name in the data folder (home folder + "Data/").
inline constexpr std::string_view kSecretFileName = "secrets.ini";

class TSecretFile {
public:
    explicit TSecretFile(std::string path) : path_(std::move(path)) {}

    // The secret kept under (`name`, `scope`); std::nullopt when there is none or the file
    // cannot be read.
    std::optional<std::string> Lookup(std::string_view name, std::string_view scope) const;
    // Keeps `secret` under (`name`, `scope`), replacing an earlier one. Throws tw::Error when
    // the file cannot be written; the old file is then left as it was.
    void Store(std::string_view name, std::string_view scope, std::string_view secret);
    // Forgets the entry; a file left without entries is removed. Throws tw::Error when the
    // file cannot be written.
    void Clear(std::string_view name, std::string_view scope);

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Where KeepSecret put a secret.
enum class TSecretPlace {
    Keyring, // the desktop keyring
    File,    // the secret file: the caller tells the user once (SecretFileWarning)
};

// Keeps a secret that must be there at the next start: in the keyring when one answers (and
// then not in the file), else in the secret file at `filePath`. Throws tw::Error when neither
// takes it. TIDEWIRE_SECRET_STORE=memory (or SetSecretStoreMemoryOnly) keeps the keyring out,
// so tests and machines without one use the file.
TSecretPlace KeepSecret(std::string_view name, std::string_view scope, std::string_view secret,
                        const std::string& filePath);
// The secret from the keyring (or this session's memory), else from the file.
std::optional<std::string> FindSecret(std::string_view name, std::string_view scope,
                                      const std::string& filePath);
// Forgets the secret everywhere it may be. Never throws; a file that cannot be rewritten
// leaves a line in the debug log.
void ForgetSecret(std::string_view name, std::string_view scope, const std::string& filePath);

// The one line a user is told when a secret went to the file.
std::string SecretFileWarning(const std::string& filePath);

} // namespace tw
