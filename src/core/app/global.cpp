#include "app/global.h"

#include "app/lang_text.h"
#include "app/message_box.h"
#include "app/settings_table.h"
#include "app/text_helpers.h"
#include "platform/debug_log.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
#include "platform/secret_store.h"
#include "platform/system_proxy.h"
#include "platform/xdg_entries.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace tw {

namespace {

constexpr std::string_view kSystem = "System";
constexpr std::string_view kInternetExplorer = "Internet Explorer";

// Finds "Language/<name>" with the file name compared without regard to case: the home
// folder's copy wins over the shipped one.
std::string FindLanguageFile(const std::string& homeFolder, const std::string& name) {
    for (const std::string& folder : {homeFolder + "Language/", ResourceFolder() + "Language/"}) {
        if (auto found = FindFileNoCase(folder, name); found && FileExists(*found))
            return *found;
    }
    return homeFolder + "Language/" + name; // missing: the built-in texts stay in force
}

std::unique_ptr<TGlobal>& GlobalSlot() {
    static std::unique_ptr<TGlobal> global;
    return global;
}

} // namespace

std::optional<ProxyEntry> SplitIEProxyText(std::string_view text) {
    std::string_view entry = text;
    // Protocol entries ("ftp=a:21;http=b:8080") are told from a single "host:port" by their
    // '='. (Testing for "ftp" alone would also take a proxy host such as "ftp-gw:3128" for a
    // list and switch the proxy off.)
    if (text.find('=') != std::string_view::npos) {
        const auto http = text.find("http");
        if (http == std::string_view::npos)
            return std::nullopt;
        // Skips "http" and the character after it, the '=' of a well-formed entry.
        const size_t start = std::min(text.size(), http + 5);
        const auto end = text.find(';', start);
        entry = text.substr(start,
                            end == std::string_view::npos ? std::string_view::npos : end - start);
    }
    size_t searchFrom = 0;
    if (!entry.empty() && entry.front() == '[') {
        // A bracketed address holds ':' of its own.
        if (const auto close = entry.find(']'); close != std::string_view::npos)
            searchFrom = close;
    }
    const auto colon = entry.find(':', searchFrom);
    if (colon == std::string_view::npos)
        return ProxyEntry{std::string(entry), {}};
    return ProxyEntry{std::string(entry.substr(0, colon)), std::string(entry.substr(colon + 1))};
}

TGlobal::TGlobal(const std::string& homeFolder, Mode mode)
    : HomeFolder(EnsureTrailingSlash(homeFolder)), mode_(mode) {
    ForceDirectories(HomeFolder);
    ForceDirectories(HomeFolder + "Favicons/");
    ForceDirectories(HomeFolder + "DownLoad/");
    LoadSettings();
    ApplyIEProxy();
    FontSizeStep = 2;
    if (mode == Mode::Headless)
        return;
    try {
        InstallFeedMenu();
    } catch (const Error&) {
        LogDroppedError("settings", "feed-link menu entry not installed");
        // Without a writable applications folder the reader still runs; feed links then
        // simply do not offer it.
    }
}

TGlobal::~TGlobal() {
    CloseLanguageFile();
}

bool TGlobal::IsSimplifiedChinese() const {
    return EqualsNoCase(Language, "chs.ini");
}

void TGlobal::LoadSettings() {
    ProfileFile settings(SettingsFileName());
    if (mode_ == Mode::Reader) {
        try {
            settings.CreateIfMissing();
        } catch (const Error&) {
            LogDroppedError("settings", "settings file not created, the defaults apply");
            // An unwritable home folder: the defaults apply.
        }
    }

    for (const TSettingInfo& setting : SettingsTable())
        LoadSetting(settings, *this, setting);
    OpenLanguageFile(FindLanguageFile(HomeFolder, Language));

    // The settings the table leaves to this function.
    std::string startPage = ReadIEStartPage();
    if (startPage.empty())
        startPage = std::string(kMakerHomePage);
    Homepage = settings.ReadString(kSystem, "Homepage", startPage);
    EnterTime = settings.ReadFloat(kSystem, "EnterTime", Now());
    // The download limits are read within the ranges the table allows, so that a stray value
    // cannot switch them off.
    const auto readClamped = [&settings](std::string_view key, long long fallback) {
        const TSettingInfo& limit = *FindSetting(kSystem, key);
        return static_cast<int32_t>(std::clamp<long long>(
            settings.ReadInteger(limit.section, limit.key, fallback), limit.min, limit.max));
    };
    MaxDownloadMB = readClamped("MaxDownloadMB", kDefaultMaxDownloadMB);
    DownloadTimeLimit = readClamped("DownloadTimeLimit", kDefaultDownloadTimeLimit);
    BookmarkAddress =
        settings.ReadString(kSystem, "BookmarkAddress", std::string(kDefaultBookmarkAddress));
    FurlAddress = settings.ReadString(kSystem, "FurlAddress", std::string(kDefaultFurlAddress));
    LoadProxyPass(settings);

    DownloadImages = true;
    DownloadVideos = true;
    DownloadBackgroundSounds = true;
    TabbedBrowsing = true;

    if (Version < kSettingsVersion && mode_ == Mode::Reader)
        DeleteOldBarLayouts();
}

void TGlobal::DeleteOldBarLayouts() const {
    // Menu and toolbar layouts saved by older versions do not fit the current bars.
    for (const char* name : {"mainmenu.dsk", "mainmenuie.dsk"}) {
        if (auto found = FindFileNoCase(HomeFolder, name); found && FileExists(*found))
            std::remove(found->c_str());
    }
}

void TGlobal::LoadProxyPass(ProfileFile& settings) {
    // Older files kept the password in the clear. The reader moves it to the keyring, and
    // the line leaves the file only once the keyring has taken it: without a keyring the
    // file stays the one place that keeps it. A headless command leaves the file alone.
    if (settings.ValueExists(kInternetExplorer, "ProxyPass")) {
        const std::string clear = settings.ReadString(kInternetExplorer, "ProxyPass", "");
        if (mode_ == Mode::Headless) {
            ProxyPass =
                clear.empty() ? LookupSecret(kProxyPassSecret, HomeFolder).value_or("") : clear;
            return;
        }
        const bool keyringTookIt = clear.empty() || StoreSecret(kProxyPassSecret, HomeFolder,
                                                                clear) == SecretStorage::Keyring;
        if (!keyringTookIt) {
            ProxyPass = clear;
            return;
        }
        try {
            settings.DeleteKey(kInternetExplorer, "ProxyPass");
        } catch (const Error&) {
            LogDroppedError("settings", "proxy password line not removed from the settings file");
            // A read-only file keeps its old line; the keyring has the password.
        }
    }
    ProxyPass = LookupSecret(kProxyPassSecret, HomeFolder).value_or("");
}

bool TGlobal::KeepProxyPassInKeyring() {
    if (ProxyPass.empty()) {
        if (LookupSecret(kProxyPassSecret, HomeFolder))
            ClearSecret(kProxyPassSecret, HomeFolder);
        return true;
    }
    // A password found only in this session's memory is not in the keyring.
    if (LookupSecret(kProxyPassSecret, HomeFolder) == ProxyPass && SecretStoreUsesKeyring())
        return true;
    if (StoreSecret(kProxyPassSecret, HomeFolder, ProxyPass) == SecretStorage::Keyring)
        return true;
    return false;
}

void TGlobal::SaveProxyPass(ProfileFile& settings) {
    // A clear-text line of an older file goes once the keyring holds the password, or once
    // the user has replaced or removed that password; it is never written anew.
    const bool inKeyring = KeepProxyPassInKeyring();
    if (const auto inFile = settings.Find(kInternetExplorer, "ProxyPass")) {
        if (inKeyring || *inFile != ProxyPass)
            settings.DeleteKey(kInternetExplorer, "ProxyPass");
    }
    if (!inKeyring && !toldSessionOnlyPass_ &&
        !settings.ValueExists(kInternetExplorer, "ProxyPass")) {
        toldSessionOnlyPass_ = true;
        ShowInfo(LangText("Message", "T2900",
                          "No keyring is available: the proxy password is kept until Tidewire "
                          "ends and is not saved."));
    }
}

void TGlobal::SaveSettings() {
    ForceDirectories(HomeFolder);
    ProfileFile settings(SettingsFileName());
    Version = std::string(kSettingsVersion);
    EnterTime = Now();
    for (const TSettingInfo& setting : SettingsTable()) {
        if (setting.type == TSettingType::Secret)
            SaveProxyPass(settings);
        else
            SaveSetting(settings, *this, setting);
    }
    // Not in the table (the command line's config does not reach them); a new key goes after
    // the last one of its section, so they still close [System].
    settings.WriteString(kSystem, "BookmarkAddress", BookmarkAddress);
    settings.WriteString(kSystem, "FurlAddress", FurlAddress);
}

void TGlobal::ApplyIEProxy() {
    if (UseProxy == 1)
        ApplyIEProxy(ReadSystemProxy());
}

void TGlobal::ApplyIEProxy(const std::optional<std::string>& systemProxyText) {
    if (UseProxy != 1)
        return;
    if (!systemProxyText) {
        UseProxy = 0;
        return;
    }
    const auto entry = SplitIEProxyText(*systemProxyText);
    if (!entry) {
        UseProxy = 0;
        return;
    }
    ProxyServer = entry->server;
    ProxyPort = entry->port;
}

std::string TGlobal::HookCommand() {
    const std::string besideUs = ExecutableFolder() + "tidewire-hook";
    if (!FindProgram(besideUs).empty())
        return besideUs;
    return FindProgram("tidewire-hook");
}

void TGlobal::InstallFeedMenu() {
    // A desktop runs the entry from any folder and with its own search path: only an
    // absolute path of a hook that exists can work.
    const std::string hook = HookCommand();
    if (hook.empty()) {
        DebugLog("settings", "no tidewire-hook beside the reader or on the search path: the "
                             "feed-link entry is not written");
        return;
    }
    const std::string caption = LangText("System", "1204", "Add Feed to Tidewire");
    const std::string path = ApplicationsFolder() + DesktopFileNameFor(caption);
    DesktopEntry entry;
    entry.name = caption;
    entry.comment = caption;
    entry.command = {hook};
    entry.fieldCode = "%u";
    entry.mimeTypes = {"x-scheme-handler/feed", "x-scheme-handler/feeds", "application/rss+xml",
                       "application/atom+xml", "application/rdf+xml"};
    entry.icon = "tidewire";
    entry.noDisplay = true;
    // An entry of this caption that already runs the hook is left as it is.
    if (ReadDesktopEntryValue(path, "Exec") != FormatExecValue(entry.command, entry.fieldCode))
        WriteDesktopEntry(path, entry);
    // Entries of other captions (another language) that run a hook gone since (a moved or
    // rebuilt program) are pointed at this one.
    RefreshStaleHookEntries(hook);
}

TGlobal& CreateGlobal(const std::string& homeFolder, TGlobal::Mode mode) {
    auto& slot = GlobalSlot();
    slot.reset(); // the old object closes its language file before the new one opens one
    slot = std::make_unique<TGlobal>(homeFolder, mode);
    return *slot;
}

TGlobal& Global() {
    auto& slot = GlobalSlot();
    if (!slot)
        throw Error("The settings object has not been created");
    return *slot;
}

bool GlobalExists() {
    return GlobalSlot() != nullptr;
}

void DestroyGlobal() {
    GlobalSlot().reset();
}

} // namespace tw
