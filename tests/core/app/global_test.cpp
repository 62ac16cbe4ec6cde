// The settings object: defaults, the settings file, old bar layouts, the system proxy, the
// proxy password's keyring and the desktop entry for feed links.
#include "app/global.h"
#include "app/lang_text.h"
#include "platform/errors.h"
#include "platform/profile_file.h"
#include "platform/xdg_entries.h"
#include "settings_fixture.h"

#include <cmath>
#include <gtest/gtest.h>

namespace tw {
namespace {

using GlobalTest = SettingsFixture;

// Constructing with no settings file applies the built-in defaults, creates the settings file
// empty and makes the Favicons and DownLoad folders. Keys reach the file only through
// SaveSettings, so the section lists below check both the spelling and the order in which that
// save writes them.
TEST_F(GlobalTest, WithoutAFileDefaultsApplyTheFileIsCreatedEmptyAndTheFirstSaveWritesAllKeys) {
    // Taken before construction so that EnterTime, stamped while constructing, must be no earlier
    // than this.
    const TDateTime before = Now();
    TGlobal global(home_);
    // Empty content rather than a missing file: the constructor creates the file but writes no
    // keys into it.
    EXPECT_EQ(Content(SettingsPath()), "");
    EXPECT_TRUE(DirectoryExists(home_ + "Favicons"));
    EXPECT_TRUE(DirectoryExists(home_ + "DownLoad"));

    EXPECT_EQ(global.HomeFolder, home_);
    EXPECT_EQ(global.Version, "1.0");
    EXPECT_EQ(global.Language, "eng.ini");
    EXPECT_EQ(global.Homepage, "https://www.tidewire.org/");
    EXPECT_GE(global.EnterTime, before);
    // One combined check: every flag listed here defaults to true. A failure names the whole
    // expression, not the member, so split it when tracking down a changed default.
    EXPECT_TRUE(global.StartCheckVersion && global.StartRunUpdate && global.AutoUpdate &&
                global.SaveDesktop && global.ChannelsBold && global.Blogger && global.DelIcio &&
                global.NewsBold && global.AutoCleanup && global.ShowRssConfirm &&
                global.CssNextChannel && global.HasContent && global.ApplyAllChannel &&
                global.SelectTitle && global.SelectDescription && global.SelectAuthor);
    // Likewise, every flag listed here defaults to false.
    EXPECT_FALSE(global.ShowTrayTooltip || global.AutoRun || global.MinToTray ||
                 global.CloseToTray || global.UseFavicons || global.OnlyChannelsBold ||
                 global.FurlSite || global.NewsUseColor || global.FullScreen || global.AsIE ||
                 global.ChannelAutoClose || global.UseDownLoad || global.ActiveNewPage ||
                 global.ClickOpenURL || global.CreateWatch);
    // The interface font follows the desktop unless the user chose a face.
    EXPECT_EQ(global.FontName, "Default");
    EXPECT_EQ(global.NewsColor, 15396078);
    EXPECT_EQ(global.BrowserState, 2);
    EXPECT_EQ(global.PageCount, 8);
    EXPECT_EQ(global.MaximumItems, 500);
    EXPECT_EQ(global.TTL, 120);
    EXPECT_EQ(global.Favorites, 0);
    EXPECT_EQ(global.UseProxy, 0);
    // Concatenating the four proxy strings checks them all in one comparison; any non-empty one
    // makes the result non-empty.
    EXPECT_EQ(global.ProxyServer + global.ProxyPort + global.ProxyUserName + global.ProxyPass, "");
    EXPECT_EQ(global.SearchScope + global.SearchOptions, 0);
    EXPECT_EQ(global.FontSizeStep, 2);
    EXPECT_EQ(global.MaxUpdateWorkers, 4);
    EXPECT_EQ(global.MaxDownloadMB, 32);
    EXPECT_EQ(global.DownloadTimeLimit, 60);
    EXPECT_TRUE(global.DownloadImages && global.DownloadVideos && global.DownloadBackgroundSounds &&
                global.TabbedBrowsing);

    // The empty file gets every key on this first save, including those still at their defaults.
    global.SaveSettings();
    const ProfileFile file(SettingsPath());
    // These names are compared exactly as the file spells them, case and letters included, so they
    // must be copied as they stand and never tidied.
    std::vector<std::string> system = {
        "Version",           "Language",       "Homepage",       "EnterTime",    "ShowTraytooltip",
        "StartCheckVerison", "StartRunUpdate", "AutoUpdate",     "AutoRun",      "SaveDesktop",
        "MintoTray",         "ClosetoTray",    "UseFavicons",    "Favorites",    "ChannelfsBold",
        "OnlyChannleBold",   "Blogger",        "furlsite",       "del.icio",     "FontName",
        "ColorScheme",       "NewfsBold",         "NewsUseColor",   "NewsColor",      "Fullscreen",   "AsIE",
        "ChannelAutoClose",  "autoCleanup",    "ShowRssConfirm", "BrowserState", "UseDownLoad",
        "ActiveNewPage",     "MaxDownloadMB"};
    // The expected list is built in steps; the file must hold DownloadTimeLimit and MaxPerHost
    // after MaxDownloadMB, then the two address keys last.
    system.push_back("DownloadTimeLimit");
    system.push_back("MaxPerHost");
    // The addresses of the sharing services come last.
    system.insert(system.end(), {"BookmarkAddress", "FurlAddress"});
    // Whole vectors are compared, so a key written in another position fails the test as surely as
    // a missing one.
    EXPECT_EQ(file.ReadSection("System"), system);
    EXPECT_EQ(
        file.ReadSection("ReadFormat"),
        (std::vector<std::string>{"ClickOpenURL", "CssNextChannel", "HasContent", "PageCount"}));
    EXPECT_EQ(file.ReadSection("Channel"),
              (std::vector<std::string>{"ApplyAllChannel", "MaximumItmes", "TTL", "MergeStories"}));
    // The password never reaches the file.
    EXPECT_EQ(file.ReadSection("Internet Explorer"),
              (std::vector<std::string>{"UseProxy", "ProxyServer", "ProxyPort", "ProxyUserName"}));
    EXPECT_EQ(
        file.ReadSection("Local Search"),
        (std::vector<std::string>{"SearchScope", "SearchOptions", "selectTitle", "selectDescr",
                                  "selectAuthor", "CreateWatch", "TextIndex"}));
    // The fresh object reported "1.0", but the file gets "1.62": saving stamps the current
    // version. The bar-layout test uses that same value as its threshold.
    EXPECT_EQ(file.ReadString("System", "Version", ""), "1.62");
    // Numbers are written in decimal.
    EXPECT_EQ(file.ReadString("System", "NewsColor", ""), "15396078");
    // A true flag is written as 1.
    EXPECT_EQ(file.ReadString("System", "StartRunUpdate", ""), "1");
    // A first start on defaults shows no message box.
    EXPECT_EQ(messages_.texts.size(), 0u);
}

// Saving keeps keys that the settings object does not own, whether in its own sections or in
// others. A second object then reads every edited value back unchanged.
TEST_F(GlobalTest, SavedSettingsReadBackAndOtherKeysAreKept) {
    // CssIndex, the Main Style width and Words3 are foreign keys. The hand-written FullScreen
    // differs from the key the object writes only in case.
    WriteFile(SettingsPath(), "[System]\nCssIndex=Blue.css\nFullScreen=0\n"
                              "[Main Style]\nmTreeView.Width=300\n"
                              "[Internet Explorer]\nWords3=http://example.org/\n");
    {
        // Scoped so that this object is gone before the file is read and before the second object
        // is constructed.
        TGlobal global(home_);
        global.Homepage = "http://home.example/";
        global.Language = "cht.ini";
        global.ShowTrayTooltip = true;
        global.StartRunUpdate = false;
        global.Favorites = 2;
        global.DelIcio = false;
        global.FontName = "DejaVu Sans";
        global.NewsColor = 0x00FF8040;
        global.FullScreen = true;
        global.BrowserState = 0;
        global.PageCount = 25;
        global.MaximumItems = 1000;
        global.TTL = 30;
        global.UseProxy = 2;
        global.ProxyServer = "proxy.example";
        global.ProxyPort = "3128";
        global.ProxyUserName = "me";
        // Set so it can be shown absent from the file yet present after the reload, which takes it
        // from the secret store.
        global.ProxyPass = "s3cret";
        global.SearchScope = 3;
        global.SearchOptions = 1;
        global.SelectDescription = false;
        global.CreateWatch = true;
        global.SaveSettings();
    }
    const ProfileFile file(SettingsPath());
    EXPECT_EQ(file.ReadString("System", "CssIndex", ""), "Blue.css");
    EXPECT_EQ(file.ReadInteger("Main Style", "mTreeView.Width", 0), 300);
    EXPECT_EQ(file.ReadString("Internet Explorer", "Words3", ""), "http://example.org/");
    // "Fullscreen" replaced the "FullScreen" line: one key whatever its spelling.
    EXPECT_EQ(Content(SettingsPath()).find("FullScreen="), std::string::npos);
    // The 1 comes from FullScreen = true set above, not from the hand-written 0.
    EXPECT_EQ(file.ReadString("System", "Fullscreen", ""), "1");
    // The password text appears nowhere in the file, under any key.
    EXPECT_EQ(Content(SettingsPath()).find("s3cret"), std::string::npos);

    TGlobal global(home_);
    // Version reads back the value the save stamped, although the hand-written file had no Version
    // key.
    EXPECT_EQ(global.Version, "1.62");
    EXPECT_EQ(global.Homepage, "http://home.example/");
    EXPECT_EQ(global.Language, "cht.ini");
    EXPECT_TRUE(global.ShowTrayTooltip);
    EXPECT_FALSE(global.StartRunUpdate);
    EXPECT_EQ(global.Favorites, 2);
    EXPECT_FALSE(global.DelIcio);
    EXPECT_EQ(global.FontName, "DejaVu Sans");
    EXPECT_EQ(global.NewsColor, 0x00FF8040);
    EXPECT_TRUE(global.FullScreen);
    EXPECT_EQ(global.BrowserState, 0);
    EXPECT_EQ(global.PageCount, 25);
    EXPECT_EQ(global.MaximumItems, 1000);
    EXPECT_EQ(global.TTL, 30);
    EXPECT_EQ(global.UseProxy, 2);
    EXPECT_EQ(global.ProxyServer, "proxy.example");
    EXPECT_EQ(global.ProxyPort, "3128");
    EXPECT_EQ(global.ProxyUserName, "me");
    // Comes back from the secret store, since the file holds no copy.
    EXPECT_EQ(global.ProxyPass, "s3cret");
    EXPECT_EQ(global.SearchScope, 3);
    EXPECT_EQ(global.SearchOptions, 1);
    EXPECT_FALSE(global.SelectDescription);
    EXPECT_TRUE(global.CreateWatch);
    // EnterTime is read from the file. The saved value was the first object's start moments ago,
    // so it lies within 1/24 of Now().
    EXPECT_LT(std::fabs(global.EnterTime - Now()), 1.0 / 24);
}

// Hand edits show the parsing rules: a hex prefix is accepted, a non-number leaves the default,
// any non-zero integer sets a flag, and surrounding quotes are dropped. Numbers outside the
// dialog's range are kept, but only as many bits as the member holds.
TEST_F(GlobalTest, ValuesEditedByHandFollowTheFileRulesAndTheFieldWidths) {
    WriteFile(SettingsPath(), "[System]\nNewsColor=0xFF\nBrowserState=abc\nAutoRun=7\n"
                              "EnterTime=45000.5\nHomepage=\"http://quoted/\"\n"
                              "[ReadFormat]\nPageCount=1500\n[Channel]\nTTL=70000\n"
                              "[Local Search]\nSearchScope=300\n");
    TGlobal global(home_);
    // "0xFF" is read as hexadecimal, giving 255.
    EXPECT_EQ(global.NewsColor, 255);
    // "abc" is not a number, so the default 2 stays.
    EXPECT_EQ(global.BrowserState, 2);
    // 7 counts as true; the flag is not limited to the values 0 and 1.
    EXPECT_TRUE(global.AutoRun);
    EXPECT_DOUBLE_EQ(global.EnterTime, 45000.5);
    // The surrounding double quotes are stripped from the value.
    EXPECT_EQ(global.Homepage, "http://quoted/");
    EXPECT_EQ(global.PageCount, 1500);                  // out of the dialog's range, used unchanged
    // 70000 does not fit in 16 bits; static_cast<int16_t> yields 70000 − 65536 = 4464.
    EXPECT_EQ(global.TTL, static_cast<int16_t>(70000)); // 16 bits kept
    // Only the low 8 bits survive: 300 % 256 = 44.
    EXPECT_EQ(global.SearchScope, 300 % 256);           // 8 bits kept
}

// The download limit cannot be switched off or made absurd by editing the file.
TEST_F(GlobalTest, DownloadLimitIsReadWithinItsBounds) {
    // Each case pairs the file text with the value the constructor must produce. Values below 1
    // become 1, values above 4096 become 4096, and a non-number falls back to the default 32.
    const struct {
        const char* text;
        int32_t limit;
    } cases[] = {{"8", 8}, {"0", 1}, {"-5", 1}, {"99999", 4096}, {"abc", 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The file is rewritten from scratch each time, so one case cannot leak into the next.
        WriteFile(SettingsPath(), std::string("[System]\nMaxDownloadMB=") + c.text + "\n");
        // A temporary object is enough, because only what the constructor reads matters.
        EXPECT_EQ(TGlobal(home_).MaxDownloadMB, c.limit);
    }
    // The same for the time a download may take, in seconds.
    const struct {
        const char* text;
        int32_t seconds;
    } times[] = {{"5", 5}, {"0", 1}, {"-5", 1}, {"999999", 86400}, {"abc", 60}};
    for (const auto& c : times) {
        SCOPED_TRACE(c.text);
        WriteFile(SettingsPath(), std::string("[System]\nDownloadTimeLimit=") + c.text + "\n");
        EXPECT_EQ(TGlobal(home_).DownloadTimeLimit, c.seconds);
    }
}

// For versions below 1.62, including a file with no Version key, construction deletes both menu
// layout files. desktop.dsk is not a bar layout and survives every case.
TEST_F(GlobalTest, OldVersionsLoseTheSavedBarLayouts) {
    const struct {
        const char* versionLine;
        bool deleted;
    } cases[] = {
        {"", true},
        {"Version=1.0\n", true},
        {"Version=1.61\n", true},
        {"Version=1.62\n", false},
        {"Version=1.7\n", false},
    };
    for (const auto& c : cases) {
        WriteFile(SettingsPath(), std::string("[System]\n") + c.versionLine);
        // The layouts are recreated each round, because a deleting case removed them in the
        // previous one.
        WriteFile(home_ + "mainmenu.dsk", "layout");
        WriteFile(home_ + "MainMenuIE.dsk", "layout");
        WriteFile(home_ + "desktop.dsk", "nodes");
        TGlobal global(home_);
        EXPECT_EQ(FileExists(home_ + "mainmenu.dsk"), !c.deleted) << c.versionLine;
        EXPECT_EQ(FileExists(home_ + "MainMenuIE.dsk"), !c.deleted) << c.versionLine;
        EXPECT_TRUE(FileExists(home_ + "desktop.dsk"));
    }
}

TEST(SplitIEProxyText, FollowsTheProxyListRules) {
    // SplitIEProxyText takes only the http entry from a protocol=host:port list and returns
    // nothing when the list has none. An entry without "=" is used whole as the server, even when
    // its name starts like a protocol. The host ends at the first colon outside brackets, so the
    // port keeps any further colons, and an entry with no colon has an empty port.
    const struct {
        const char* text;
        std::optional<ProxyEntry> expected;
    } cases[] = {
        {"ftp=a:21;http=b:8080;https=c:443", ProxyEntry{"b", "8080"}},
        {"ftp=a:21;gopher=c:70", std::nullopt},
        {"proxy:3128", ProxyEntry{"proxy", "3128"}},
        {"ftp=a:21;http=b:80", ProxyEntry{"b", "80"}},
        {"http=b:8080", ProxyEntry{"b", "8080"}},
        {"ftp-gw.example:3128", ProxyEntry{"ftp-gw.example", "3128"}},
        {"proxy", ProxyEntry{"proxy", ""}},
        {"[::1]:3128", ProxyEntry{"[::1]", "3128"}},
        {"host:80:90", ProxyEntry{"host", "80:90"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitIEProxyText(c.text), c.expected) << c.text;
}

// ApplyIEProxy acts only in mode 1. With an http entry it copies the server and port; without one
// it drops the mode to 0. Mode 2 keeps the user's own server.
TEST_F(GlobalTest, TheSystemProxyIsTakenOnlyForUseProxyOne) {
    TGlobal global(home_);
    global.UseProxy = 1;
    global.ApplyIEProxy(std::string("ftp=a:21;http=b:8080;https=c:443"));
    EXPECT_EQ(global.UseProxy, 1);
    EXPECT_EQ(global.ProxyServer, "b");
    EXPECT_EQ(global.ProxyPort, "8080");

    global.ApplyIEProxy(std::string("ftp=a:21;gopher=c:70"));
    // This list has no http entry, so there is no usable system proxy and the mode falls to 0.
    EXPECT_EQ(global.UseProxy, 0);

    global.UseProxy = 2;
    global.ProxyServer = "own";
    global.ApplyIEProxy(std::string("other:1"));
    // In mode 2 the system text is ignored entirely.
    EXPECT_EQ(global.ProxyServer, "own");
}

// A saved mode 1 with no proxy in the environment reads as 0 and is saved as 0. Once http_proxy is
// set, the constructor takes the host and port from it.
TEST_F(GlobalTest, ASwitchedOffSystemProxyReadsBackAsNoProxy) {
    WriteFile(SettingsPath(), "[Internet Explorer]\nUseProxy=1\n");
    {
        TGlobal global(home_); // no proxy variable set
        EXPECT_EQ(global.UseProxy, 0);
        global.SaveSettings();
    }
    // The default 9 tells a missing key apart from a written 0.
    EXPECT_EQ(ProfileFile(SettingsPath()).ReadInteger("Internet Explorer", "UseProxy", 9), 0);

    WriteFile(SettingsPath(), "[Internet Explorer]\nUseProxy=1\n");
    ::setenv("http_proxy", "http://user@cache.example:8080/", 1);
    TGlobal global(home_);
    EXPECT_EQ(global.UseProxy, 1);
    // Only the host is kept: the scheme, the user@ part, the port and the trailing path are
    // removed from the server value.
    EXPECT_EQ(global.ProxyServer, "cache.example");
    EXPECT_EQ(global.ProxyPort, "8080");
}

// Four cases decide whether the clear-text ProxyPass line leaves the file. Without a save it
// stays. Saving an unchanged password keeps the line, because the store here cannot hold it past
// the session. A new password goes to the store, the line goes, and one message appears. An
// emptied password removes the line with no message.
TEST_F(GlobalTest, AClearTextProxyPasswordLeavesTheFileOnlyWhenNotLostWithIt) {
    // The memory store stands for a session without a keyring.
    const std::string original = "[Internet Explorer]\nUseProxy=2\nProxyUserName=me\n"
                                 "ProxyPass=old secret\nProxyServer=p\n";
    struct Case {
        const char* name;
        TGlobal::Mode mode;
        bool save;
        const char* changedTo; // the user's new password, nullptr for none
        // Whether "ProxyPass=old secret" must still be in the file afterwards.
        bool lineKept;
        // How many message boxes the case must show.
        std::size_t messages;
    };
    const Case cases[] = {
        {"a read-only command", TGlobal::Mode::Headless, false, nullptr, true, 0},
        {"the reader, saving", TGlobal::Mode::Reader, true, nullptr, true, 0},
        {"a new password", TGlobal::Mode::Reader, true, "new secret", false, 1},
        {"the password removed", TGlobal::Mode::Reader, true, "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stored secret and the recorded messages are reset, so each case starts with only the
        // file's clear-text password.
        ClearSecret(TGlobal::kProxyPassSecret, home_);
        messages_.texts.clear();
        WriteFile(SettingsPath(), original);
        {
            TGlobal global(home_, c.mode);
            // The password comes from the file line, since the store was just cleared.
            EXPECT_EQ(global.ProxyPass, "old secret");
            if (c.changedTo)
                global.ProxyPass = c.changedTo;
            if (c.save)
                global.SaveSettings();
        }
        const std::string content = Content(SettingsPath());
        EXPECT_EQ(content.find("ProxyPass=old secret") != std::string::npos, c.lineKept);
        // In no case is the new password written to the file.
        EXPECT_EQ(content.find("new secret"), std::string::npos);
        // Without a keyring the user learns that a new password lasts for this session.
        EXPECT_EQ(messages_.texts.size(), c.messages);
        // Without a save the file must be exactly what was written.
        if (!c.save)
            EXPECT_EQ(content, original);
        // Only a non-empty new password is looked up; the emptied case leaves nothing to find.
        if (c.changedTo && *c.changedTo)
            EXPECT_EQ(LookupSecret(TGlobal::kProxyPassSecret, home_), c.changedTo);
    }
    // The kept line still serves the next start.
    WriteFile(SettingsPath(), original);
    // The file is rewritten first because the last case removed the line.
    EXPECT_EQ(TGlobal(home_).ProxyPass, "old secret");
}

// Headless mode only reads. With no file it creates none, and with an older version it neither
// deletes the bar layouts nor rewrites the file.
TEST_F(GlobalTest, AReadOnlyCommandNeitherCreatesNorTidiesFiles) {
    { TGlobal headless(home_, TGlobal::Mode::Headless); }
    EXPECT_FALSE(FileExists(SettingsPath()));
    // Settings of an older version: the reader would remove the old bar layouts.
    WriteFile(SettingsPath(), "[System]\nVersion=1.50\n");
    WriteFile(home_ + "mainmenu.dsk", "layout");
    { TGlobal headless(home_, TGlobal::Mode::Headless); }
    EXPECT_EQ(Content(home_ + "mainmenu.dsk"), "layout");
    // The text is unchanged, so not even the version stamp was written.
    EXPECT_EQ(Content(SettingsPath()), "[System]\nVersion=1.50\n");
}

// The setting "chs.ini" finds "CHS.INI" despite the different case and loads its strings for
// LangText. The caption under key 1204 then names the desktop entry for feed links.
TEST_F(GlobalTest, LanguageFileIsFoundWithoutRegardToCaseAndNamesTheFeedEntry) {
    WriteFile(home_ + "Language/CHS.INI", "[System]\n1204=添加到 Tidewire\n");
    WriteFile(SettingsPath(), "[System]\nLanguage=chs.ini\n");
    TGlobal global(home_);
    EXPECT_TRUE(global.IsSimplifiedChinese());
    // LangText now returns the language file's value; the third argument is only the fallback.
    EXPECT_EQ(LangText("System", "1204", "Add Feed to Tidewire"), "添加到 Tidewire");

    // The file name is the caption with each blank turned into a hyphen, after a fixed prefix.
    const std::string chinese = ApplicationsFolder() + "tidewire-添加到-Tidewire.desktop";
    ASSERT_TRUE(FileExists(chinese));
    // The caption serves as both Name and Comment. NoDisplay keeps the entry out of menus, while
    // MimeType registers it for the feed schemes and feed document types.
    EXPECT_EQ(Content(chinese), "[Desktop Entry]\n"
                                "Type=Application\n"
                                "Name=添加到 Tidewire\n"
                                "Comment=添加到 Tidewire\n"
                                "Exec=" +
                                    FormatExecValue({TGlobal::HookCommand()}, "%u") +
                                    "\n"
                                    "Icon=tidewire\n"
                                    "MimeType=x-scheme-handler/feed;x-scheme-handler/feeds;"
                                    "application/rss+xml;application/atom+xml;"
                                    "application/rdf+xml;\n"
                                    "Terminal=false\n"
                                    "NoDisplay=true\n");

    // Switching the language and starting again adds the entry of the new caption; the old
    // one stays.
    global.Language = "eng.ini";
    // Saved so that the next construction reads the new language.
    global.SaveSettings();
    TGlobal english(home_);
    EXPECT_FALSE(english.IsSimplifiedChinese());
    EXPECT_TRUE(FileExists(ApplicationsFolder() + "tidewire-Add-Feed-to-Tidewire.desktop"));
    // Entries are only ever added, so the Chinese one remains.
    EXPECT_TRUE(FileExists(chinese));
}

// InstallFeedMenu leaves an entry alone when its Exec already equals the hook command, so a Name
// the user edited survives. An entry whose Exec names another program is rewritten, caption
// included.
TEST_F(GlobalTest, AnEntryThatAlreadyRunsTheHookIsLeftAlone) {
    TGlobal global(home_);
    const std::string path = ApplicationsFolder() + "tidewire-Add-Feed-to-Tidewire.desktop";
    // The expected Exec is the hook's path followed by the %u field code for the link.
    const std::string exec = FormatExecValue({TGlobal::HookCommand()}, "%u");
    WriteFile(path, "[Desktop Entry]\nName=Edited by the user\nExec=" + exec + "\n");
    global.InstallFeedMenu();
    EXPECT_NE(Content(path).find("Edited by the user"), std::string::npos);

    // The Exec names a hook at another path, so this entry counts as stale.
    WriteFile(path, "[Desktop Entry]\nName=Stale\nExec=/old/place/tidewire-hook %u\n");
    global.InstallFeedMenu();
    EXPECT_EQ(ReadDesktopEntryValue(path, "Exec"), exec);
    EXPECT_EQ(ReadDesktopEntryValue(path, "Name"), "Add Feed to Tidewire");
}

// HookCommand resolves the hook on PATH to an absolute path. Construction points both the current
// caption's entry and a stale entry of another caption at that path. Without a hook, no entry is
// written at all.
TEST_F(GlobalTest, TheFeedEntryNamesAnExistingHookAndStaleEntriesAreMended) {
    // The hook is found on the search path and named by its absolute path.
    EXPECT_EQ(TGlobal::HookCommand(), hookFolder_ + "/tidewire-hook");
    // An entry of another caption (another language) whose hook has gone since.
    const std::string other = ApplicationsFolder() + "tidewire-Other-Language.desktop";
    WriteFile(other, "[Desktop Entry]\nName=Other\nExec=/old/build/src/hook/tidewire-hook %u\n");
    TGlobal global(home_);
    const std::string exec = FormatExecValue({hookFolder_ + "/tidewire-hook"}, "%u");
    EXPECT_EQ(ReadDesktopEntryValue(ApplicationsFolder() + "tidewire-Add-Feed-to-Tidewire.desktop",
                                    "Exec"),
              exec);
    EXPECT_EQ(ReadDesktopEntryValue(other, "Exec"), exec);
    // Only Exec is mended; the other entry keeps its own Name.
    EXPECT_EQ(ReadDesktopEntryValue(other, "Name"), "Other");

    // Without a hook anywhere, no entry that could not run is written.
    std::filesystem::remove_all(ApplicationsFolder());
    ::setenv("PATH", "/nowhere", 1);
    // With the hook absent from PATH, HookCommand returns an empty string.
    EXPECT_EQ(TGlobal::HookCommand(), "");
    TGlobal withoutHook(home_);
    // An empty hook command means no entry is written, rather than one that names no program.
    EXPECT_FALSE(FileExists(ApplicationsFolder() + "tidewire-Add-Feed-to-Tidewire.desktop"));
}

// Global() throws Error while no object exists. CreateGlobal returns the object that Global() then
// hands out, a second CreateGlobal replaces it, and DestroyGlobal leaves none.
TEST_F(GlobalTest, TheProcessWideObjectIsCreatedReplacedAndDestroyed) {
    DestroyGlobal();
    EXPECT_FALSE(GlobalExists());
    EXPECT_THROW(Global(), Error);
    TGlobal& first = CreateGlobal(home_);
    EXPECT_EQ(&Global(), &first);
    EXPECT_EQ(Global().HomeFolder, home_);
    CreateGlobal(home_ + "other");
    // The home folder gains a trailing slash when it is given without one.
    EXPECT_EQ(Global().HomeFolder, home_ + "other/");
    DestroyGlobal();
    EXPECT_FALSE(GlobalExists());
}

} // namespace
} // namespace tw
