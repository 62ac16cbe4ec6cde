#include "app/global.h"

#include "app/lang_text.h"
#include "app/message_box.h"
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
constexpr std::string_view kReadFormat = "ReadFormat";
constexpr std::string_view kChannel = "Channel";
constexpr std::string_view kInternetExplorer = "Internet Explorer";
constexpr std::string_view kLocalSearch = "Local Search";

// Settings keys whose odd spelling is kept on purpose: settings files already carry them.
constexpr std::string_view kStartCheckVersionKey = "StartCheckVerison";
constexpr std::string_view kMaximumItemsKey = "MaximumItmes";
// The largest download limit in MiB that is read from the file.
constexpr long long kMaxDownloadLimitMB = 4096;
constexpr long long kMaxDownloadTimeLimit = 86400; // a day, in seconds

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

    Language = settings.ReadString(kSystem, "Language", "eng.ini");
    OpenLanguageFile(FindLanguageFile(HomeFolder, Language));

    std::string startPage = ReadIEStartPage();
    if (startPage.empty())
        startPage = std::string(kMakerHomePage);

    const auto readBool = [&](std::string_view section, std::string_view key, bool fallback) {
        return settings.ReadBool(section, key, fallback);
    };
    const auto readInt = [&](std::string_view section, std::string_view key, long long fallback) {
        return settings.ReadInteger(section, key, fallback);
    };

    // Narrow fields keep the low bits of a larger number, as their memory widths dictate.
    EnterTime = settings.ReadFloat(kSystem, "EnterTime", Now());
    Homepage = settings.ReadString(kSystem, "Homepage", startPage);
    ShowTrayTooltip = readBool(kSystem, "ShowTraytooltip", false);
    StartCheckVersion = readBool(kSystem, kStartCheckVersionKey, true);
    StartRunUpdate = readBool(kSystem, "StartRunUpdate", true);
    AutoUpdate = readBool(kSystem, "AutoUpdate", true);
    AutoRun = readBool(kSystem, "AutoRun", false);
    SaveDesktop = readBool(kSystem, "SaveDesktop", true);
    MinToTray = readBool(kSystem, "MintoTray", false);
    CloseToTray = readBool(kSystem, "ClosetoTray", false);
    UseFavicons = readBool(kSystem, "UseFavicons", false);
    Favorites = static_cast<uint8_t>(readInt(kSystem, "Favorites", 0));
    ChannelsBold = readBool(kSystem, "ChannelfsBold", true);
    OnlyChannelsBold = readBool(kSystem, "OnlyChannleBold", false);
    Blogger = readBool(kSystem, "Blogger", true);
    FurlSite = readBool(kSystem, "furlsite", false);
    DelIcio = readBool(kSystem, "del.icio", true);
    BookmarkAddress =
        settings.ReadString(kSystem, "BookmarkAddress", std::string(kDefaultBookmarkAddress));
    FurlAddress = settings.ReadString(kSystem, "FurlAddress", std::string(kDefaultFurlAddress));
    FontName = settings.ReadString(kSystem, "FontName", kDesktopFontName);
    NewsBold = readBool(kSystem, "NewfsBold", true);
    NewsUseColor = readBool(kSystem, "NewsUseColor", false);
    NewsColor = static_cast<int32_t>(readInt(kSystem, "NewsColor", 15396078));
    FullScreen = readBool(kSystem, "FullScreen", false);
    AsIE = readBool(kSystem, "AsIE", false);
    ChannelAutoClose = readBool(kSystem, "ChannelAutoClose", false);
    AutoCleanup = readBool(kSystem, "autoCleanup", true);
    ShowRssConfirm = readBool(kSystem, "ShowRssConfirm", true);
    BrowserState = static_cast<int16_t>(readInt(kSystem, "BrowserState", 2));
    UseDownLoad = readBool(kSystem, "UseDownLoad", false);
    ActiveNewPage = readBool(kSystem, "ActiveNewPage", false);
    MaxDownloadMB = static_cast<int32_t>(std::clamp<long long>(
        readInt(kSystem, "MaxDownloadMB", kDefaultMaxDownloadMB), 1, kMaxDownloadLimitMB));
    DownloadTimeLimit = static_cast<int32_t>(
        std::clamp<long long>(readInt(kSystem, "DownloadTimeLimit", kDefaultDownloadTimeLimit), 1,
                              kMaxDownloadTimeLimit));

    ClickOpenURL = readBool(kReadFormat, "ClickOpenURL", false);
    CssNextChannel = readBool(kReadFormat, "CssNextChannel", true);
    HasContent = readBool(kReadFormat, "HasContent", true);
    PageCount = static_cast<int16_t>(readInt(kReadFormat, "PageCount", 8));

    ApplyAllChannel = readBool(kChannel, "ApplyAllChannel", true);
    MaximumItems = static_cast<int16_t>(readInt(kChannel, kMaximumItemsKey, 500));
    TTL = static_cast<int16_t>(readInt(kChannel, "TTL", 120));

    UseProxy = static_cast<uint8_t>(readInt(kInternetExplorer, "UseProxy", 0));
    ProxyServer = settings.ReadString(kInternetExplorer, "ProxyServer", "");
    ProxyPort = settings.ReadString(kInternetExplorer, "ProxyPort", "");
    ProxyUserName = settings.ReadString(kInternetExplorer, "ProxyUserName", "");
    LoadProxyPass(settings);

    SearchScope = static_cast<uint8_t>(readInt(kLocalSearch, "SearchScope", 0));
    SearchOptions = static_cast<uint8_t>(readInt(kLocalSearch, "SearchOptions", 0));
    SelectTitle = readBool(kLocalSearch, "selectTitle", true);
    SelectDescription = readBool(kLocalSearch, "selectDescr", true);
    SelectAuthor = readBool(kLocalSearch, "selectAuthor", true);
    CreateWatch = readBool(kLocalSearch, "CreateWatch", false);
    TextIndex = readBool(kLocalSearch, "TextIndex", false);

    DownloadImages = true;
    DownloadVideos = true;
    DownloadBackgroundSounds = true;
    TabbedBrowsing = true;

    Version = settings.ReadString(kSystem, "Version", "1.0");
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

bool TGlobal::SaveProxyPass() {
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

void TGlobal::SaveSettings() {
    ForceDirectories(HomeFolder);
    ProfileFile settings(SettingsFileName());
    const auto writeBool = [&](std::string_view section, std::string_view key, bool value) {
        settings.WriteBool(section, key, value);
    };
    const auto writeInt = [&](std::string_view section, std::string_view key, long long value) {
        settings.WriteInteger(section, key, value);
    };

    Version = std::string(kSettingsVersion);
    EnterTime = Now();
    settings.WriteString(kSystem, "Version", Version);
    settings.WriteString(kSystem, "Language", Language);
    settings.WriteString(kSystem, "Homepage", Homepage);
    settings.WriteFloat(kSystem, "EnterTime", EnterTime);
    writeBool(kSystem, "ShowTraytooltip", ShowTrayTooltip);
    writeBool(kSystem, kStartCheckVersionKey, StartCheckVersion);
    writeBool(kSystem, "StartRunUpdate", StartRunUpdate);
    writeBool(kSystem, "AutoUpdate", AutoUpdate);
    writeBool(kSystem, "AutoRun", AutoRun);
    writeBool(kSystem, "SaveDesktop", SaveDesktop);
    writeBool(kSystem, "MintoTray", MinToTray);
    writeBool(kSystem, "ClosetoTray", CloseToTray);
    writeBool(kSystem, "UseFavicons", UseFavicons);
    writeInt(kSystem, "Favorites", Favorites);
    writeBool(kSystem, "ChannelfsBold", ChannelsBold);
    writeBool(kSystem, "OnlyChannleBold", OnlyChannelsBold);
    writeBool(kSystem, "Blogger", Blogger);
    writeBool(kSystem, "furlsite", FurlSite);
    writeBool(kSystem, "del.icio", DelIcio);
    settings.WriteString(kSystem, "FontName", FontName);
    writeBool(kSystem, "NewfsBold", NewsBold);
    writeBool(kSystem, "NewsUseColor", NewsUseColor);
    writeInt(kSystem, "NewsColor", NewsColor);
    writeBool(kSystem, "Fullscreen", FullScreen);
    writeBool(kSystem, "AsIE", AsIE);
    writeBool(kSystem, "ChannelAutoClose", ChannelAutoClose);
    writeBool(kSystem, "autoCleanup", AutoCleanup);
    writeBool(kSystem, "ShowRssConfirm", ShowRssConfirm);
    writeInt(kSystem, "BrowserState", BrowserState);
    writeBool(kSystem, "UseDownLoad", UseDownLoad);
    writeBool(kSystem, "ActiveNewPage", ActiveNewPage);
    writeInt(kSystem, "MaxDownloadMB", MaxDownloadMB);
    writeInt(kSystem, "DownloadTimeLimit", DownloadTimeLimit);
    settings.WriteString(kSystem, "BookmarkAddress", BookmarkAddress);
    settings.WriteString(kSystem, "FurlAddress", FurlAddress);

    writeBool(kReadFormat, "ClickOpenURL", ClickOpenURL);
    writeBool(kReadFormat, "CssNextChannel", CssNextChannel);
    writeBool(kReadFormat, "HasContent", HasContent);
    writeInt(kReadFormat, "PageCount", PageCount);

    writeBool(kChannel, "ApplyAllChannel", ApplyAllChannel);
    writeInt(kChannel, kMaximumItemsKey, MaximumItems);
    writeInt(kChannel, "TTL", TTL);

    writeInt(kInternetExplorer, "UseProxy", UseProxy);
    settings.WriteString(kInternetExplorer, "ProxyServer", ProxyServer);
    settings.WriteString(kInternetExplorer, "ProxyPort", ProxyPort);
    settings.WriteString(kInternetExplorer, "ProxyUserName", ProxyUserName);
    // A clear-text line of an older file goes once the keyring holds the password, or once
    // the user has replaced or removed that password; it is never written anew.
    const bool inKeyring = SaveProxyPass();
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

    writeInt(kLocalSearch, "SearchScope", SearchScope);
    writeInt(kLocalSearch, "SearchOptions", SearchOptions);
    writeBool(kLocalSearch, "selectTitle", SelectTitle);
    writeBool(kLocalSearch, "selectDescr", SelectDescription);
    writeBool(kLocalSearch, "selectAuthor", SelectAuthor);
    writeBool(kLocalSearch, "CreateWatch", CreateWatch);
    writeBool(kLocalSearch, "TextIndex", TextIndex);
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
