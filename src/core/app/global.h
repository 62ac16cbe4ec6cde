// TGlobal: the one settings object of the reader. It holds every user setting in memory,
// reads and writes them in "Tidewire.ini" in the home folder, and at creation takes the
// system proxy, creates the working folders and adds the desktop entry that hands feed
// links to the link hook. Keys of the same file that other parts of the program keep
// (layout, search words, import and export folders) are left alone here.
//
// Each stored field has its row in settings_table.cpp (section, key, type, default), which
// LoadSettings and SaveSettings go through. Settings are written only from the main thread;
// workers read the proxy values, AutoCleanup and ShowTrayTooltip without locking.
//
// Creation writes the feed-link desktop entry under $XDG_DATA_HOME and may ask the keyring
// for the proxy password: tests point HOME and the XDG folders at temporary folders and
// force the memory secret store (TIDEWIRE_SECRET_STORE=memory).
#pragma once

#include "platform/date_time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

class ProfileFile;

// Server and port of one proxy entry.
struct ProxyEntry {
    std::string server;
    std::string port;
    bool operator==(const ProxyEntry&) const = default;
};

// Splits the system proxy text into server and port. A text that holds protocol entries
// ("ftp=a:21;http=b:8080;https=c:443") gives the entry that follows the first "http" and
// one character; std::nullopt when there is none (the proxy is then off). Any other text is
// one "host:port" entry. The server is the part before the first ':' (after the closing
// ']' of a bracketed address), the port the part after it; an entry without a port is all
// server.
std::optional<ProxyEntry> SplitIEProxyText(std::string_view text);

// The interface face that stands for the desktop's own font. The default face of the
// settings: a fixed face such as "Tahoma" is missing on most Linux desktops, and a face the
// desktop chose also covers the scripts of its language.
inline constexpr const char* kDesktopFontName = "Default";

class TGlobal {
public:
    static constexpr const char* kSettingsFileName = "Tidewire.ini";
    static constexpr std::string_view kSettingsVersion = "1.62";
    static constexpr std::string_view kMakerHomePage = "https://www.tidewire.org/";
    // The bookmarking services that take a posted page today (the ones the settings first
    // named are gone).
    static constexpr std::string_view kDefaultBookmarkAddress =
        "https://pinboard.in/add?url=%LINK%&title=%TITLE%";
    static constexpr std::string_view kDefaultFurlAddress =
        "https://www.diigo.com/post?url=%LINK%&title=%TITLE%";
    // Name of the proxy password in the keyring; its scope is the home folder.
    static constexpr std::string_view kProxyPassSecret = "ProxyPass";

    // Who the settings serve: the reader installs its desktop integration (the feed-link
    // entry) and tidies the settings file (moving a clear-text proxy password to the
    // keyring); a headless front end only reads and uses the settings and never changes the
    // file.
    enum class Mode { Reader, Headless };

    // Creation, in order: the home folder (with '/'), the folders "Favicons" and
    // "DownLoad", LoadSettings, ApplyIEProxy, font size step 2, InstallFeedMenu (the reader
    // only).
    explicit TGlobal(const std::string& homeFolder, Mode mode = Mode::Reader);
    // Closes the language file.
    ~TGlobal();
    TGlobal(const TGlobal&) = delete;
    TGlobal& operator=(const TGlobal&) = delete;

    // Fills every setting from the file, creating it empty when it is missing, and opens the
    // language file named by Language. Also used by the options dialog's Default button.
    void LoadSettings();
    // Writes every setting (Version "1.62", EnterTime now). The proxy password goes to the
    // keyring, never to the file.
    void SaveSettings();

    // With UseProxy 1, takes server and port from the system proxy; a system proxy that is
    // switched off turns UseProxy to 0. The change reaches the file at the next save.
    void ApplyIEProxy();
    // The same with the system proxy text given (std::nullopt: switched off).
    void ApplyIEProxy(const std::optional<std::string>& systemProxyText);

    // Writes the desktop entry "Add Feed to Tidewire" (in the interface language) that hands
    // feed links and feed files to "<HookCommand()> %u", unless an entry of that caption
    // already runs the same command; entries of other captions whose hook is missing are
    // pointed at this one. Nothing is written without a hook. Throws tw::Error when the
    // entry cannot be written.
    void InstallFeedMenu();

    // True when Language is "chs.ini" (without regard to case).
    bool IsSimplifiedChinese() const;
    // The browser start page of the system: there is none on this desktop.
    static std::string ReadIEStartPage() { return {}; }

    std::string SettingsFileName() const { return HomeFolder + kSettingsFileName; }
    // The command the feed-link entry runs, as an absolute path: the hook next to this
    // executable when there is one, else "tidewire-hook" found on the search path; empty
    // when there is neither.
    static std::string HookCommand();

    // The home folder (stands in for the program folder), with '/'.
    std::string HomeFolder;

    // The stored settings. Their keys, with the settings file's own spellings (MintoTray,
    // OnlyChannleBold, StartCheckVerison, …), their defaults and their order in the file are
    // the rows of settings_table.cpp: a new setting is a field here and a row there.

    // [System]
    std::string Version;
    std::string Language;
    TDateTime EnterTime{};
    std::string Homepage;
    bool ShowTrayTooltip{};
    bool StartCheckVersion{};
    bool StartRunUpdate{};
    bool AutoUpdate{};
    bool AutoRun{};
    bool SaveDesktop{};
    bool MinToTray{};
    bool CloseToTray{};
    bool UseFavicons{};
    uint8_t Favorites{}; // 0 browser's, 1 own, 2 both
    bool ChannelsBold{};
    bool OnlyChannelsBold{};
    bool Blogger{};
    bool FurlSite{};
    bool DelIcio{}; // key "del.icio"
    // Where "Post to" the bookmarking and the furl service go: an address template with the
    // variables %TITLE% and %LINK%, or a service's base address to which the service's own
    // posting path is added (see sharing/share_address.h).
    std::string BookmarkAddress{kDefaultBookmarkAddress};
    std::string FurlAddress{kDefaultFurlAddress};
    // The face of the interface; "Default" (kDesktopFontName) follows the desktop's font.
    std::string FontName;
    // The look of the window and pages: 0 follows the desktop's light or dark preference,
    // 1 light, 2 dark.
    uint8_t ColorScheme{};
    bool NewsBold{};
    bool NewsUseColor{};
    int32_t NewsColor{}; // blue in the third byte, red in the first
    bool FullScreen{}; // written as "Fullscreen", the same key
    bool AsIE{};
    bool ChannelAutoClose{};
    bool AutoCleanup{};
    bool ShowRssConfirm{};
    int16_t BrowserState{}; // 0 blank page, 1 home page, 2 last page
    bool UseDownLoad{};
    bool ActiveNewPage{};
    // The largest answer a download may bring, in MiB after decoding; larger ones fail. Read
    // within 1 .. 4096, so the limit cannot be switched off by mistake.
    static constexpr int32_t kDefaultMaxDownloadMB = 32;
    int32_t MaxDownloadMB{};
    // The longest a download may take, in seconds, however steadily the server sends: a
    // server that trickles a few bytes at a time would otherwise hold a fetch for ever.
    // Downloads that show progress and can be stopped (the updater's installer) are exempt.
    // Read within 1 .. 86400.
    static constexpr int32_t kDefaultDownloadTimeLimit = 60;
    int32_t DownloadTimeLimit{};
    // At most this many downloads of the update run at once against one host (0: no limit);
    // a host with many feeds also gets a short pause between them.
    int32_t MaxPerHost{};

    // [ReadFormat]
    bool ClickOpenURL{};
    bool CssNextChannel{};
    bool HasContent{};
    int16_t PageCount{};

    // [Channel]
    bool ApplyAllChannel{};
    int16_t MaximumItems{};
    int16_t TTL{};
    // [Channel] MergeStories: the same story in several channels is listed once where lists
    // meet (folders, watches, unread views) and marking one copy read or unread marks the
    // others (store/news_story.h).
    bool MergeStories{};

    // [Internet Explorer]
    uint8_t UseProxy{}; // 0 none, 1 the system proxy, 2 the proxy below
    std::string ProxyServer;
    std::string ProxyPort;
    std::string ProxyUserName;
    // Kept in the keyring. A password that older files hold in the clear leaves the file
    // only once the keyring has taken it; until then it is read from there.
    std::string ProxyPass;

    // [Local Search]
    uint8_t SearchScope{};
    uint8_t SearchOptions{};
    bool SelectTitle{};
    bool SelectDescription{};
    bool SelectAuthor{};
    bool CreateWatch{};
    // Keep the text index of the news (faster searches and watch runs, slower storing of new
    // items); off until asked for.
    bool TextIndex{};

    // [Keyboard] The reading keys of the main window, as key sequences in their portable
    // text ("Space", "J", "Shift+N"); empty leaves the command without a key. The commands and
    // their defaults are in app/reading_keys.h.
    std::string KeyPageDown;
    std::string KeyNextItem;
    std::string KeyPriorItem;
    std::string KeyNextUnread;
    std::string KeyPriorUnread;
    std::string KeyToggleRead;
    std::string KeyStar;
    std::string KeyOpenInBrowser;
    std::string KeyReaderView;

    // The folder enclosures are downloaded to (a subfolder per channel); empty for the
    // desktop's Music, Videos or Downloads folder by the kind of file.
    std::string EnclosureDownloadFolder;
    // [Enclosures] ExternalPlayer: Play hands an enclosure (its downloaded file, else its
    // address) to the desktop's default program instead of the built-in player.
    bool ExternalPlayer{};

    // Not stored.
    int FontSizeStep = 2; // 1 smaller, 2 normal, 3 larger
    int MaxUpdateWorkers = 4;
    bool DownloadImages = true;
    bool DownloadVideos = true;
    bool DownloadBackgroundSounds = true;
    bool TabbedBrowsing = true;

private:
    void LoadProxyPass(ProfileFile& settings);
    // Keeps ProxyPass in the keyring and drops an old clear-text line of the file.
    void SaveProxyPass(ProfileFile& settings);
    // True when the keyring holds ProxyPass (or there is none to keep).
    bool KeepProxyPassInKeyring();
    void DeleteOldBarLayouts() const;

    Mode mode_;
    bool toldSessionOnlyPass_ = false;
};

// The process-wide settings object: CreateGlobal makes it (replacing one made before),
// Global() returns it and must not be called before CreateGlobal.
TGlobal& CreateGlobal(const std::string& homeFolder, TGlobal::Mode mode = TGlobal::Mode::Reader);
TGlobal& Global();
bool GlobalExists();
void DestroyGlobal();

} // namespace tw
