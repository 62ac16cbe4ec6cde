// The desktop's shortcut folder and browsers' bookmark files: reading a folder tree of
// shortcuts, writing shortcuts with hostile titles and addresses, reading a bookmark file as
// a browser wrote it, and writing one that reads back the same.
#include "platform/paths.h"
#include "sharing/favorites_files.h"

#include "app/html_tree.h"
#include "sharing_test_support.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <string>

namespace tw {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

using FavoritesFiles = testing::SharingFolderTest;

std::string Fixture(const std::string& name) {
    // Reads a named fixture whole for the parser tests.
    return ReadWholeFile(testing::FavoritesFixture(name)).value();
}

TEST(FavoriteNames, FileNamesAndDisplayNames) {
    // Path separators, line breaks and the characters : | ? become '_', then dots and spaces are
    // trimmed from both ends. For example, "../../x" becomes ".._.._x" and then "_.._x", while
    // ".." trims to nothing and becomes "Untitled".
    const struct {
        const char* title;
        const char* fileName;
    } cases[] = {
        {"Plain title", "Plain title"},
        {"../../x", "_.._x"},
        {"a\nb\r[InternetShortcut]", "a_b_[InternetShortcut]"},
        {"C:\\evil|name?", "C__evil_name_"},
        {"..", "Untitled"},
        {"", "Untitled"},
        {" .hidden. ", "hidden"},
        {"新闻 – Ünïcode", "新闻 – Ünïcode"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortcutFileName(c.title), c.fileName) << c.title;
    // A long title is cut on a character boundary.
    std::string wide;
    // 120 copies of é take 240 bytes at two bytes each. A cut within 200 bytes with an even length
    // means no é was split in half.
    for (int i = 0; i < 120; ++i)
        wide += "é";
    const std::string cut = ShortcutFileName(wide);
    EXPECT_LE(cut.size(), 200u);
    EXPECT_EQ(cut.size() % 2, 0u);

    // Only the last extension is dropped, and a name whose only dot leads is kept whole.
    EXPECT_EQ(FavoriteNameOf("a.b.url"), "a.b");
    EXPECT_EQ(FavoriteNameOf("News.old"), "News");
    EXPECT_EQ(FavoriteNameOf("plain"), "plain");
    EXPECT_EQ(FavoriteNameOf(".profile"), ".profile");
}

TEST_F(FavoritesFiles, WritesShortcutsOnlyInsideTheFolderAndOnlyForWebAddresses) {
    const std::string folder = Folder() + "Favorites/";
    // The hostile title is folded into a single file name, so the file stays directly in the
    // folder. The file holds only the given address, on CRLF lines.
    const std::string path = WriteShortcutFile(folder, "../../x\n[Other]\nURL=javascript:alert(1)",
                                               "https://a.example/");
    EXPECT_EQ(std::filesystem::path(path).parent_path().string() + "/", folder);
    EXPECT_EQ(ReadWholeFile(path).value(), "[InternetShortcut]\r\nURL=https://a.example/\r\n");
    EXPECT_EQ(ShortcutURL(path), "https://a.example/");
    // Nothing was written above the folder.
    EXPECT_FALSE(std::filesystem::exists(Folder() + "x.url"));

    // The same name again gets a number instead of replacing the first.
    const std::string second = WriteShortcutFile(folder, "Same", "http://b.example/");
    const std::string third = WriteShortcutFile(folder, "Same", "ftp://c.example/");
    // The first "Same" file keeps the plain name, and the next one gets " (2)" instead of
    // replacing it.
    EXPECT_EQ(second, folder + "Same.url");
    EXPECT_EQ(third, folder + "Same (2).url");
    EXPECT_EQ(ShortcutURL(third), "ftp://c.example/");

    // A javascript: or file: address, one with a line break, an empty one, or one with no scheme
    // throws FavoritesError, and no file is left behind.
    for (const char* refused : {"javascript:alert(1)", "file:///etc/passwd",
                                "http://a.example/\nURL=file:///x", "", "www.example.com"})
        EXPECT_THROW(WriteShortcutFile(folder, "refused", refused), FavoritesError) << refused;
    EXPECT_FALSE(std::filesystem::exists(folder + "refused.url"));
}

TEST_F(FavoritesFiles, ReadsAShortcutFolderTree) {
    Write("Fav/Work.old/Tools.url", "[InternetShortcut]\nURL=http://tools.example/\n");
    // Only the URL of the [InternetShortcut] section is taken, so BASEURL in [DEFAULT] is ignored.
    // Files with LF or CRLF lines both read.
    Write("Fav/b.c.url", "[DEFAULT]\nBASEURL=x\n[InternetShortcut]\nURL=https://bc.example/\n");
    Write("Fav/a.url", "[InternetShortcut]\r\nURL=http://a.example/\r\nIconIndex=0\r\n");
    Write("Fav/nourl.url", "[InternetShortcut]\nIconFile=x\n");
    Write("Fav/.hidden.url", "[InternetShortcut]\nURL=http://hidden.example/\n");

    // A subfolder loses its extension ("Work.old" becomes "Work"). The dot-file is left out, and a
    // shortcut with no URL still becomes an entry with an empty address.
    const TFavoritesSourceFolder read = ReadShortcutFolder(Folder() + "Fav");
    ASSERT_EQ(read.folders.size(), 1u);
    EXPECT_EQ(read.folders.front().name, "Work");
    ASSERT_EQ(read.folders.front().entries.size(), 1u);
    EXPECT_EQ(read.folders.front().entries[0].url, "http://tools.example/");
    std::vector<std::string> names;
    std::vector<std::string> urls;
    for (const TFavoritesSourceEntry& entry : read.entries) {
        names.push_back(entry.name);
        urls.push_back(entry.url);
        // Each entry carries a time above zero, even though none of these files states one.
        EXPECT_GT(entry.time, 0);
    }
    // The expected order a, b.c, nourl is by name, not the order the files were written.
    EXPECT_THAT(names, ElementsAre("a", "b.c", "nourl"));
    EXPECT_THAT(urls, ElementsAre("http://a.example/", "https://bc.example/", ""));
    // EntryCount includes the nested folder's entry: three at the top plus one in Work.
    EXPECT_EQ(read.EntryCount(), 4);

    // A missing folder reads as empty rather than throwing.
    EXPECT_TRUE(ReadShortcutFolder(Folder() + "missing").entries.empty());
}

TEST(BookmarkFile, ReadsABrowsersExport) {
    const std::string html = Fixture("bookmarks.html");
    ASSERT_TRUE(LooksLikeBookmarkFile(html));
    const TFavoritesSourceFolder root = ReadBookmarkFile(html);
    // The root takes its name from the file's H1 heading.
    EXPECT_EQ(root.name, "Bookmarks");
    ASSERT_EQ(root.entries.size(), 1u);
    EXPECT_EQ(root.entries[0].name, "Debian & friends");
    EXPECT_EQ(root.entries[0].url, "https://www.debian.org/");
    // The stored time is converted back through ToUnixTimeLocal for comparison with the file's
    // value.
    EXPECT_EQ(ToUnixTimeLocal(root.entries[0].time), 1700000000);

    ASSERT_EQ(root.folders.size(), 2u);
    const TFavoritesSourceFolder& news = root.folders.front();
    EXPECT_EQ(news.name, "News > Tech");
    ASSERT_EQ(news.entries.size(), 2u);
    EXPECT_EQ(news.entries[0].name, "LWN.net");
    // Reading keeps javascript: entries; the import step is what refuses them.
    EXPECT_EQ(news.entries[1].url, "javascript:void(document.title='x')");
    ASSERT_EQ(news.folders.size(), 1u);
    EXPECT_EQ(news.folders.front().name, "Empty");
    EXPECT_TRUE(news.folders.front().entries.empty());

    const TFavoritesSourceFolder& toolbar = root.folders.back();
    EXPECT_EQ(toolbar.name, "Bookmarks Toolbar");
    ASSERT_EQ(toolbar.entries.size(), 1u);
    EXPECT_EQ(toolbar.entries[0].name, "Example – Ünïcode");
    EXPECT_EQ(toolbar.entries[0].url, "https://example.org/a?x=1&y=2");
    EXPECT_EQ(root.EntryCount(), 4);

    EXPECT_FALSE(LooksLikeBookmarkFile("<html><body><p>hello</p></body></html>"));
    EXPECT_THROW(ReadBookmarkFile("<html><body><p>hello</p></body></html>"), FavoritesError);
}

TEST(BookmarkFile, KeepsEveryEntryOfALargeFolder) {
    // Browsers leave <DT> unclosed; a folder of 10,000 entries reads whole, and the list
    // after it still lands at the top level.
    std::string html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<TITLE>Bookmarks</TITLE>\n"
                       "<H1>Bookmarks</H1>\n<DL><p>\n    <DT><H3 ADD_DATE=\"1\">Big</H3>\n"
                       "    <DL><p>\n";
    for (int i = 0; i < 10000; ++i)
        html += "        <DT><A HREF=\"https://e.example/" + std::to_string(i) +
                "\" ADD_DATE=\"1700000000\">Entry " + std::to_string(i) + "</A>\n";
    // After the inner </DL>, "Last" must land in the root, not in Big.
    html += "    </DL><p>\n    <DT><A HREF=\"https://last.example/\">Last</A>\n</DL><p>\n";
    const TFavoritesSourceFolder root = ReadBookmarkFile(html);
    ASSERT_EQ(root.folders.size(), 1u);
    const TFavoritesSourceFolder& big = root.folders.front();
    EXPECT_EQ(big.name, "Big");
    ASSERT_EQ(big.entries.size(), 10000u);
    EXPECT_EQ(big.entries[9999].name, "Entry 9999");
    EXPECT_EQ(big.entries[9999].url, "https://e.example/9999");
    EXPECT_TRUE(big.folders.empty());
    ASSERT_EQ(root.entries.size(), 1u);
    EXPECT_EQ(root.entries[0].name, "Last");

    // Folders nested past the reader's limit are refused whole, naming the limit.
    std::string deep = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
    // Each step adds a folder heading and a list, so 300 steps nest far past the limit. Any
    // exception other than HtmlError escapes the try and fails the test.
    for (int i = 0; i < 300; ++i)
        deep += "<DT><H3>F</H3>\n<DL><p>\n";
    try {
        ReadBookmarkFile(deep);
        ADD_FAILURE() << "a bookmark file nested 600 levels deep was read";
    } catch (const HtmlError& error) {
        EXPECT_THAT(error.what(), HasSubstr("256 levels"));
    }
}

TEST(BookmarkFile, WritesAnExportThatReadsBackTheSame) {
    TFavoritesSourceFolder root;
    root.name = "Favorites";
    root.entries.push_back({"Quote \" & <tag>", "https://a.example/?q=1&r=\"2\"", 45000.5});
    root.entries.push_back({"Script", "javascript:alert(1)", 0});
    TFavoritesSourceFolder& folder = root.folders.emplace_back();
    folder.name = "Sub <folder>";
    folder.entries.push_back({"Ftp", "ftp://files.example/", 0});

    // Starting at -1 shows that WriteBookmarkFile actually set the count.
    int skipped = -1;
    const std::string html = WriteBookmarkFile(root, &skipped);
    // The javascript: entry is left out of the file and counted as skipped.
    EXPECT_EQ(skipped, 1);
    EXPECT_THAT(html, HasSubstr("<!DOCTYPE NETSCAPE-Bookmark-file-1>"));
    EXPECT_THAT(html, HasSubstr("charset=UTF-8"));
    EXPECT_THAT(html, Not(HasSubstr("javascript:")));
    // Titles are escaped for HTML, so "<tag>" never appears as markup, yet it reads back as the
    // same text.
    EXPECT_THAT(html, Not(HasSubstr("<tag>")));

    const TFavoritesSourceFolder back = ReadBookmarkFile(html);
    EXPECT_EQ(back.name, "Favorites");
    ASSERT_EQ(back.entries.size(), 1u);
    EXPECT_EQ(back.entries[0].name, "Quote \" & <tag>");
    EXPECT_EQ(back.entries[0].url, "https://a.example/?q=1&r=\"2\"");
    // Times are compared after ToUnixTimeLocal, so only the whole-second value has to survive the
    // round trip.
    EXPECT_EQ(ToUnixTimeLocal(back.entries[0].time), ToUnixTimeLocal(45000.5));
    ASSERT_EQ(back.folders.size(), 1u);
    EXPECT_EQ(back.folders.front().name, "Sub <folder>");
    EXPECT_EQ(back.folders.front().entries[0].url, "ftp://files.example/");
}

} // namespace
} // namespace tw
