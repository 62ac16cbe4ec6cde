// Where tidewire-upgrade keeps the downloaded installer and how it checks it. The installer
// lives in a folder only this user can enter ($XDG_CACHE_HOME/tidewire/upgrade/), never under
// a fixed name in the shared temporary folder where another user could put a file first, and
// it runs only when its SHA-256 equals the digest the update server published.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

// The installer's file name inside the private folder.
inline constexpr std::string_view kInstallerFileName = "tidewire-setup";

// The private folder (with '/'), created with mode 0700 when missing. Throws tw::Error when it
// is not a real folder of this user that only this user can enter.
std::string InstallerFolder();
std::string InstallerPath();

// Lower-case hex SHA-256 of bytes, or of a file (std::nullopt when it cannot be read).
std::string Sha256Hex(std::string_view bytes);
std::optional<std::string> Sha256OfFile(const std::string& path);

// The installer's size in whole KB; 0 when there is no file.
int64_t InstallerSizeKB(const std::string& path);

// Writes the installer (replacing any old one) with mode 0700. Throws tw::Error on failure.
void SaveInstaller(const std::string& path, std::string_view bytes);

// Why an installer may not run.
enum class TDigestCheck { Match, Missing, Differs };
TDigestCheck CheckInstallerDigest(const std::string& path, const std::string& expectedSha256);

} // namespace tw
