// The reader's question to the update server: is there a newer version than this one? Builds
// the query, reads the answer ("<version>;sha256=<hex>"), compares versions and tells whether
// an updater already runs. Shared by the reader's check and by tidewire-upgrade; showing the
// answer and starting the updater are the callers' business.
#pragma once

#include "app/dotted_version.h"

#include <optional>
#include <string>
#include <string_view>

namespace tw {

class THttpClient;

// The version this program is.
inline constexpr std::string_view kProgramVersion = "1.62";

// Settings of section "System" that name the servers, and their defaults. Tests and
// self-hosted mirrors point them elsewhere.
inline constexpr std::string_view kUpdateServerKey = "UpdateServer";
inline constexpr std::string_view kDefaultUpdateServer = "https://update.tidewire.org";
inline constexpr std::string_view kDownloadAddressKey = "DownloadAddress";
inline constexpr std::string_view kDefaultDownloadAddress =
    "https://download.tidewire.org/download/tidewire-setup";

// The update server's answer: the version is the text before the first ";" (trimmed); the
// fields after it may carry the installer's digest as "sha256=<64 hex digits>".
struct TServerAnswer {
    std::string version;
    std::string sha256; // lower-case hex; empty when the answer carries none (or a bad one)
};
TServerAnswer ParseServerAnswer(std::string_view text);

// CompareVersions (app/dotted_version.h) compares the versions.
// True when `candidate` is a version (it starts with a digit) later than `current`. An empty
// or non-numeric answer is never newer.
bool IsNewerVersion(std::string_view candidate, std::string_view current = kProgramVersion);

// The updater's decision on the version the update server offers (its answer decides, not
// the version the reader handed over: the installer at the download address is the server's
// current one). std::nullopt when `offered` is newer than `installed` and may be installed;
// otherwise the message that says why nothing is installed.
std::optional<std::string> UpgradeRefusal(std::string_view offered,
                                          std::string_view installed = kProgramVersion);

// The update server and download addresses from the settings (no trailing '/' on the server).
std::string UpdateServerAddress();
std::string InstallerDownloadAddress();

// The query address: OS (the Windows version word, empty here) and LangID (the system's
// language identifier). The updater's form starts the query with an empty parameter.
std::string NewVersionQueryAddress(bool updaterForm);
// The system's default language identifier, from LC_ALL / LC_MESSAGES / LANG (1033 for
// English, 2052 simplified Chinese, 1028 traditional Chinese, ...; 1033 when unknown).
unsigned SystemLanguageId();

// POSTs the query with an empty body and reads the answer. Throws THttpError on failure.
TServerAnswer QueryUpdateServer(THttpClient& client, bool updaterForm);

// The updater's published handle (the `UpgradeHandle` value; "0" when none runs).
std::string ReadUpgradeHandle();
// When an updater runs, asks it to show itself in front and returns true.
bool BringUpdaterForward();

} // namespace tw
