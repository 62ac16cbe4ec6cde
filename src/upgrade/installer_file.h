// Where tidewire-upgrade keeps the downloaded installer and how it checks it. The installer
// lives in a folder only this user can enter ($XDG_CACHE_HOME/tidewire/upgrade/), never under
// a fixed name in the shared temporary folder where another user could put a file first, and
// it runs only when its SHA-256 equals the digest the update server published. The steps
// that fetch the installer or take the one already there live here too; the window only
// shows their progress.
#pragma once

#include "feeds/version_check.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

// The installer's file name inside the private folder.
inline constexpr std::string_view kInstallerFileName = "tidewire-setup";

// The largest installer the updater downloads.
inline constexpr size_t kMaxInstallerBytes = size_t{512} << 20;
// Fewer bytes than this are no installer.
inline constexpr size_t kMinInstallerBytes = 10;
// An installer of at least this many KB and of the wanted version is used again.
inline constexpr int64_t kReuseMinKB = 201;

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

// The updater's values in the Exchange section of the key store, as text: "dVersion" (the
// version the installer in the private folder was downloaded for), "handle" (the running
// reader's socket) and "UpgradeHandle" (this updater's). A key store that fails has shown its
// message; reading then gives `defaultValue` and writing leaves the value as it was.
std::string ReadExchangeText(std::string_view name, const std::string& defaultValue);
void WriteExchangeText(std::string_view name, const std::string& text);

// Asks the update server for its current version and the installer's digest. Throws
// tw::Error (or THttpError) when the server cannot be asked.
TServerAnswer QueryInstallerRelease();

// Whether the installer at `path` is started again instead of being downloaded: it has at
// least kReuseMinKB, "dVersion" says it was downloaded for `version`, and it still matches the
// published `sha256`. The recorded version is read only for a file of that size.
bool CanReuseInstaller(const std::string& path, const std::string& version,
                       const std::string& sha256);

// Downloads the installer from `address` (at most kMaxInstallerBytes) and returns its bytes.
// `progress` is called with the bytes received so far and the total (0 while unknown); the
// download ends when `stop` says so. Throws THttpError (Stopped() after a stop) or tw::Error.
std::string DownloadInstaller(const std::string& address, const std::function<bool()>& stop,
                              const std::function<void(int64_t received, int64_t total)>& progress);

} // namespace tw
