// The settings file byte for byte: what SaveSettings writes for a fresh home, for changed
// values and over a file of an older version is compared with the golden files in
// tests/data/settings, and what LoadSettings makes of such a file (defaults for missing
// keys, the odd stored spellings, the low bits of wide numbers in narrow fields) is pinned
// field by field. The time of the save (EnterTime) is the one value that differs between
// runs: it is checked on its own and stands as "<now>" in the golden files.
//
// A file that no longer matches is written next to the build as <name>.actual.
#include "app/global.h"
#include "platform/date_time.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
#include "settings_fixture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace tw {
namespace {

// The folder holding the golden files and the older input file. The macro and the literal are
// joined at compile time.
const std::string kDataFolder = TW_TEST_DATA_DIR "/settings/";

// Adds to SettingsFixture the tools for comparing the saved settings file with a golden file.
class SettingsFileTest : public SettingsFixture {
protected:
    // The settings file as written, with the value of EnterTime (checked here: the time of
    // the save, in the shortest form that reads back the same) replaced by "<now>".
    std::string SavedText(TDateTime before) {
        std::string text = Content(SettingsPath());
        // The leading newline makes the match start at the beginning of a line, so a longer key
        // ending in "EnterTime=" cannot match.
        const std::string key = "\nEnterTime=";
        const size_t start = text.find(key);
        // Without the key, the text is returned unchanged, and the golden comparison then shows
        // the difference.
        if (start == std::string::npos)
            return text;
        const size_t valueStart = start + key.size();
        // Stops at either line ending. With no line end, end is npos, and substr takes the rest of
        // the text.
        const size_t end = text.find_first_of("\r\n", valueStart);
        const std::string value = text.substr(valueStart, end - valueStart);
        const auto parsed = ProfileFile::ParseFloat(value);
        EXPECT_TRUE(parsed.has_value()) << value;
        if (parsed) {
            EXPECT_GE(*parsed, before);
            EXPECT_LE(*parsed, Now());
            // Formatting the parsed number again must give the stored text back exactly. That pins
            // the stored form, not just the value.
            EXPECT_EQ(ProfileFile::FormatFloat(*parsed), value);
        }
        // The value is replaced even when it failed to parse, so the golden comparison still runs
        // on the rest of the file.
        text.replace(valueStart, value.size(), "<now>");
        return text;
    }

    void ExpectGolden(const std::string& actual, const std::string& name) {
        // A missing golden file becomes a placeholder text, so the comparison fails instead of the
        // test stopping.
        const std::string golden = ReadWholeFile(kDataFolder + name).value_or("<missing golden>");
        EXPECT_EQ(actual, golden) << name;
        // On a mismatch, the actual text is written to <name>.actual in the build folder, where it
        // can be diffed against the golden file.
        if (actual != golden)
            WriteFileAtomically(std::string(TW_BINARY_DIR "/") + name + ".actual", actual);
    }
};

// Every stored field, one "name=value" line each, in the order of TGlobal.
std::string FieldsText(const TGlobal& g) {
    std::ostringstream out;
    // Streams any field type as one "name=value" line.
    const auto line = [&out](const char* name, const auto& value) {
        out << name << '=' << value << '\n';
    };
    // Converts every numeric and bool field to long long before streaming, so each prints as a
    // plain integer whatever its own type.
    const auto number = [&line](const char* name, long long value) { line(name, value); };
    line("Version", g.Version);
    line("Language", g.Language);
    line("Homepage", g.Homepage);
    number("ShowTrayTooltip", g.ShowTrayTooltip);
    number("StartCheckVersion", g.StartCheckVersion);
    number("StartRunUpdate", g.StartRunUpdate);
    number("AutoUpdate", g.AutoUpdate);
    number("AutoRun", g.AutoRun);
    number("SaveDesktop", g.SaveDesktop);
    number("MinToTray", g.MinToTray);
    number("CloseToTray", g.CloseToTray);
    number("UseFavicons", g.UseFavicons);
    number("Favorites", g.Favorites);
    number("ChannelsBold", g.ChannelsBold);
    number("OnlyChannelsBold", g.OnlyChannelsBold);
    number("Blogger", g.Blogger);
    number("FurlSite", g.FurlSite);
    number("DelIcio", g.DelIcio);
    line("BookmarkAddress", g.BookmarkAddress);
    line("FurlAddress", g.FurlAddress);
    line("FontName", g.FontName);
    number("NewsBold", g.NewsBold);
    number("NewsUseColor", g.NewsUseColor);
    number("NewsColor", g.NewsColor);
    number("FullScreen", g.FullScreen);
    number("AsIE", g.AsIE);
    number("ChannelAutoClose", g.ChannelAutoClose);
    number("AutoCleanup", g.AutoCleanup);
    number("ShowRssConfirm", g.ShowRssConfirm);
    number("BrowserState", g.BrowserState);
    number("UseDownLoad", g.UseDownLoad);
    number("ActiveNewPage", g.ActiveNewPage);
    number("MaxDownloadMB", g.MaxDownloadMB);
    number("DownloadTimeLimit", g.DownloadTimeLimit);
    number("MaxPerHost", g.MaxPerHost);
    number("ClickOpenURL", g.ClickOpenURL);
    number("CssNextChannel", g.CssNextChannel);
    number("HasContent", g.HasContent);
    number("PageCount", g.PageCount);
    number("ApplyAllChannel", g.ApplyAllChannel);
    number("MaximumItems", g.MaximumItems);
    number("TTL", g.TTL);
    number("UseProxy", g.UseProxy);
    line("ProxyServer", g.ProxyServer);
    line("ProxyPort", g.ProxyPort);
    line("ProxyUserName", g.ProxyUserName);
    line("ProxyPass", g.ProxyPass);
    number("SearchScope", g.SearchScope);
    number("SearchOptions", g.SearchOptions);
    number("SelectTitle", g.SelectTitle);
    number("SelectDescription", g.SelectDescription);
    number("SelectAuthor", g.SelectAuthor);
    number("CreateWatch", g.CreateWatch);
    number("TextIndex", g.TextIndex);
    return out.str();
}

// The FieldsText a fresh home must produce before any save. Version is still 1.0 here; the save
// changes it (see the fresh-home test).
constexpr const char* kDefaultFields = "Version=1.0\n"
                                       "Language=eng.ini\n"
                                       "Homepage=https://www.tidewire.org/\n"
                                       "ShowTrayTooltip=0\n"
                                       "StartCheckVersion=1\n"
                                       "StartRunUpdate=1\n"
                                       "AutoUpdate=1\n"
                                       "AutoRun=0\n"
                                       "SaveDesktop=1\n"
                                       "MinToTray=0\n"
                                       "CloseToTray=0\n"
                                       "UseFavicons=0\n"
                                       "Favorites=0\n"
                                       "ChannelsBold=1\n"
                                       "OnlyChannelsBold=0\n"
                                       "Blogger=1\n"
                                       "FurlSite=0\n"
                                       "DelIcio=1\n"
                                       "BookmarkAddress=https://pinboard.in/add?url=%LINK%&title="
                                       "%TITLE%\n"
                                       "FurlAddress=https://www.diigo.com/post?url=%LINK%&title="
                                       "%TITLE%\n"
                                       "FontName=Default\n"
                                       "NewsBold=1\n"
                                       "NewsUseColor=0\n"
                                       "NewsColor=15396078\n"
                                       "FullScreen=0\n"
                                       "AsIE=0\n"
                                       "ChannelAutoClose=0\n"
                                       "AutoCleanup=1\n"
                                       "ShowRssConfirm=1\n"
                                       "BrowserState=2\n"
                                       "UseDownLoad=0\n"
                                       "ActiveNewPage=0\n"
                                       "MaxDownloadMB=32\n"
                                       "DownloadTimeLimit=60\n"
                                       "MaxPerHost=2\n"
                                       "ClickOpenURL=0\n"
                                       "CssNextChannel=1\n"
                                       "HasContent=1\n"
                                       "PageCount=8\n"
                                       "ApplyAllChannel=1\n"
                                       "MaximumItems=500\n"
                                       "TTL=120\n"
                                       "UseProxy=0\n"
                                       "ProxyServer=\n"
                                       "ProxyPort=\n"
                                       "ProxyUserName=\n"
                                       "ProxyPass=\n"
                                       "SearchScope=0\n"
                                       "SearchOptions=0\n"
                                       "SelectTitle=1\n"
                                       "SelectDescription=1\n"
                                       "SelectAuthor=1\n"
                                       "CreateWatch=0\n"
                                       "TextIndex=0\n";

// Checks that a fresh home loads the defaults, that saving writes the golden file, and that the
// saved file reloads to the same values.
TEST_F(SettingsFileTest, AFreshHomeReadsTheDefaultsAndWritesTheGoldenFile) {
    const TDateTime before = Now();
    TGlobal global(home_);
    EXPECT_EQ(FieldsText(global), kDefaultFields);
    // EnterTime is set while TGlobal is constructed, so it must lie between the two clock
    // readings.
    EXPECT_GE(global.EnterTime, before);
    EXPECT_LE(global.EnterTime, Now());

    const TDateTime beforeSave = Now();
    global.SaveSettings();
    ExpectGolden(SavedText(beforeSave), "fresh_home.ini");
    // Saving sets Version to "1.62", although the freshly loaded value was "1.0".
    EXPECT_EQ(global.Version, "1.62");
    // A fresh home shows no message while it loads or saves.
    EXPECT_TRUE(messages_.texts.empty());

    // What was written reads back as the same values.
    TGlobal again(home_);
    // Taken after the save, so the reloaded file must also carry Version 1.62.
    std::string expected = FieldsText(global);
    EXPECT_EQ(FieldsText(again), expected);
    // An exact comparison is possible because the stored EnterTime text parses back to the same
    // number, as SavedText checks.
    EXPECT_DOUBLE_EQ(again.EnterTime, global.EnterTime);
}

// Sets every stored field to a non-default value, some at the edge of what a field can hold
// (MaximumItems -2, TTL 32767, SearchScope 255, MaxDownloadMB 4096), so that the golden file pins
// how each one is written.
TEST_F(SettingsFileTest, ChangedValuesWriteTheGoldenFile) {
    TGlobal global(home_);
    global.Language = "chs.ini";
    global.Homepage = "http://home.example/start page";
    global.ShowTrayTooltip = true;
    global.StartCheckVersion = false;
    global.StartRunUpdate = false;
    global.AutoUpdate = false;
    global.AutoRun = true;
    global.SaveDesktop = false;
    global.MinToTray = true;
    global.CloseToTray = true;
    global.UseFavicons = true;
    global.Favorites = 2;
    global.ChannelsBold = false;
    global.OnlyChannelsBold = true;
    global.Blogger = false;
    global.FurlSite = true;
    global.DelIcio = false;
    global.BookmarkAddress = "https://bookmarks.example/add?u=%LINK%";
    global.FurlAddress = "https://furl.example/";
    global.FontName = "DejaVu Sans";
    global.NewsBold = false;
    global.NewsUseColor = true;
    global.NewsColor = 0x00FF8040;
    global.FullScreen = true;
    global.AsIE = true;
    global.ChannelAutoClose = true;
    global.AutoCleanup = false;
    global.ShowRssConfirm = false;
    global.BrowserState = 1;
    global.UseDownLoad = true;
    global.ActiveNewPage = true;
    global.MaxDownloadMB = 4096;
    global.DownloadTimeLimit = 90;
    global.ClickOpenURL = true;
    global.CssNextChannel = false;
    global.HasContent = false;
    global.PageCount = 25;
    global.ApplyAllChannel = false;
    global.MaximumItems = -2;
    global.TTL = 32767;
    global.UseProxy = 2;
    global.ProxyServer = "proxy.example";
    global.ProxyPort = "3128";
    global.ProxyUserName = "me";
    global.ProxyPass = "s3cret"; // no keyring in the tests: kept for the session only
    global.SearchScope = 255;
    global.SearchOptions = 7;
    global.SelectTitle = false;
    global.SelectDescription = false;
    global.SelectAuthor = false;
    global.CreateWatch = true;
    global.TextIndex = true;

    const TDateTime before = Now();
    global.SaveSettings();
    ExpectGolden(SavedText(before), "changed_values.ini");
    // This save shows exactly one message, which the recording handler answers with its default
    // button. The other two saves in this file show none.
    EXPECT_EQ(messages_.texts.size(), 1u);

    // The password is not in the file; the session still holds it.
    TGlobal again(home_);
    // FieldsText includes ProxyPass, so this also requires the new TGlobal to come back with the
    // session's password.
    EXPECT_EQ(FieldsText(again), FieldsText(global));
}

// A file of an older version, edited by hand: sections and keys in another order and case,
// comments and keys of other parts, missing keys, wide numbers, quotes and a clear-text
// proxy password (kept in the file while no keyring takes it).
TEST_F(SettingsFileTest, AnOlderFileReadsAsBeforeAndIsRewrittenAsTheGoldenFile) {
    // WriteFile creates the home folder first. If the data file is missing, an empty settings file
    // is written, and the field comparison below fails.
    WriteFile(SettingsPath(), ReadWholeFile(kDataFolder + "older_file.ini").value_or(""));
    TGlobal global(home_);
    // All fields are compared in one string, so a failure shows every differing line in a single
    // diff.
    EXPECT_EQ(FieldsText(global), "Version=1.5\n"
                                  "Language=cht.ini\n"
                                  "Homepage=http://quoted.example/\n"
                                  "ShowTrayTooltip=1\n"
                                  "StartCheckVersion=0\n"
                                  "StartRunUpdate=1\n"
                                  "AutoUpdate=1\n"
                                  "AutoRun=1\n"
                                  "SaveDesktop=1\n"
                                  "MinToTray=1\n"
                                  "CloseToTray=1\n"
                                  "UseFavicons=0\n"
                                  "Favorites=2\n"
                                  "ChannelsBold=0\n"
                                  "OnlyChannelsBold=1\n"
                                  "Blogger=1\n"
                                  "FurlSite=1\n"
                                  "DelIcio=0\n"
                                  "BookmarkAddress=https://pinboard.in/add?url=%LINK%&title="
                                  "%TITLE%\n"
                                  "FurlAddress=https://furl.example/\n"
                                  "FontName=Noto Sans\n"
                                  "NewsBold=0\n"
                                  "NewsUseColor=1\n"
                                  "NewsColor=255\n"
                                  "FullScreen=1\n"
                                  "AsIE=0\n"
                                  "ChannelAutoClose=0\n"
                                  "AutoCleanup=0\n"
                                  "ShowRssConfirm=1\n"
                                  "BrowserState=2\n"
                                  "UseDownLoad=0\n"
                                  "ActiveNewPage=0\n"
                                  "MaxDownloadMB=4096\n"
                                  "DownloadTimeLimit=60\n"
                                  "MaxPerHost=2\n"
                                  "ClickOpenURL=0\n"
                                  "CssNextChannel=1\n"
                                  "HasContent=1\n"
                                  "PageCount=1500\n"
                                  "ApplyAllChannel=1\n"
                                  "MaximumItems=4464\n"
                                  "TTL=-1\n"
                                  "UseProxy=2\n"
                                  "ProxyServer=proxy.example\n"
                                  "ProxyPort=8080\n"
                                  "ProxyUserName=\n"
                                  "ProxyPass=old secret\n"
                                  "SearchScope=44\n"
                                  "SearchOptions=0\n"
                                  "SelectTitle=1\n"
                                  "SelectDescription=0\n"
                                  "SelectAuthor=1\n"
                                  "CreateWatch=0\n"
                                  "TextIndex=1\n");
    // EnterTime is read from the older file exactly as stored.
    EXPECT_DOUBLE_EQ(global.EnterTime, 45000.5);

    const TDateTime before = Now();
    global.SaveSettings();
    // The rewritten older file is compared with its own golden file, not with fresh_home.ini.
    ExpectGolden(SavedText(before), "older_file_saved.ini");
    EXPECT_TRUE(messages_.texts.empty());
}

} // namespace
} // namespace tw
