// tidewire-cli favorites, run as a user would on a temporary home: add into folders, list,
// import a bookmark file and a shortcut folder, export and import the export again, and the
// one-line errors of bad input.
#include "cli_runner.h"
#include "sharing_test_support.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <string>
#include <vector>

namespace tw {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

test::CliRun RunCli(const std::vector<std::string>& arguments) {
    // Every test below runs the program named by TW_CLI_PROGRAM and checks its exit status,
    // standard output and standard error.
    return test::RunProgram(TW_CLI_PROGRAM, arguments);
}

using FavoritesCommand = testing::SharingFolderTest;

TEST_F(FavoritesCommand, AddListImportExportRoundTrip) {
    const std::string home = Folder() + "a/";
    // The --folder path is split on '/', so the entry lands in Deep inside Work, and the message
    // names only the last folder.
    test::CliRun run = RunCli({"--home", home, "favorites", "add", "https://a.example/", "--title",
                               "It's 100%", "--folder", "Work/Deep"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("It's 100% in Deep"));
    // With no --folder the address goes into the top-level Favorites folder.
    run = RunCli({"--home", home, "favorites", "add", "http://b.example/"});
    ASSERT_EQ(run.status, 0) << run.err;

    run = RunCli(
        {"--home", home, "favorites", "import", testing::FavoritesFixture("bookmarks.html")});
    ASSERT_EQ(run.status, 0) << run.err;
    // The fixture holds three folders and four entries. The javascript: entry is the one refused.
    EXPECT_EQ(run.out, "folders added 3, passed over 0\nentries added 3, refused 1\n");

    run = RunCli({"--home", home, "favorites", "list", "--tree"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("Favorites\n"));
    // The tree view shows each folder's own entry count in parentheses. "News > Tech" is one
    // folder name, kept whole rather than split.
    EXPECT_THAT(run.out,
                HasSubstr("  Work(1)\n    Deep(1)\n      - It's 100% <https://a.example/>\n"));
    EXPECT_THAT(run.out, HasSubstr("  News > Tech(1)\n    Empty(0)\n"));

    run = RunCli({"--home", home, "favorites", "list"});
    EXPECT_THAT(run.out, HasSubstr("Favorites/Work/Deep: It's 100% <https://a.example/>\n"));

    const std::string exported = Folder() + "out.html";
    run = RunCli({"--home", home, "favorites", "export", exported});
    ASSERT_EQ(run.status, 0) << run.err;
    // Five entries: the two added by hand plus the three imported.
    EXPECT_EQ(run.out, "entries written 5, left out 0\n");

    // Into a fresh home and out again: the same file.
    run = RunCli({"--home", Folder() + "b/", "favorites", "import", exported});
    ASSERT_EQ(run.status, 0) << run.err;
    // The five folders are Work, Deep, News > Tech, Empty and Bookmarks Toolbar.
    EXPECT_EQ(run.out, "folders added 5, passed over 0\nentries added 5, refused 0\n");
    const std::string again = Folder() + "again.html";
    RunCli({"--home", Folder() + "b/", "favorites", "export", again});
    // Exporting the imported export must give the same bytes again.
    EXPECT_EQ(ReadWholeFile(again).value(), ReadWholeFile(exported).value());

    // Importing again passes over existing folders unless told to replace them.
    run = RunCli({"--home", Folder() + "b/", "favorites", "import", exported});
    // The three top-level folders (Work, News > Tech, Bookmarks Toolbar) are passed over along
    // with what they hold. Only the two entries at the top level are added again, each with a
    // warning on stderr.
    EXPECT_EQ(run.out, "folders added 0, passed over 3\nentries added 2, refused 0\n");
    EXPECT_THAT(run.err, HasSubstr("the folder Work exists, passed over (--replace replaces it)"));
    run = RunCli({"--home", Folder() + "b/", "favorites", "import", exported, "--replace"});
    // With --replace every folder is added again, so the counts match the first import into this
    // home.
    EXPECT_EQ(run.out, "folders added 5, passed over 0\nentries added 5, refused 0\n");
}

TEST_F(FavoritesCommand, ReplacingFromItsOwnExportKeepsEveryEntryOfALargeFolder) {
    // A browser's export with 300 entries in one folder (unclosed <DT>s), imported, exported
    // and imported again over itself with --replace: all 300 stay.
    std::string html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<TITLE>Bookmarks</TITLE>\n"
                       "<H1>Bookmarks</H1>\n<DL><p>\n<DT><H3>Many</H3>\n<DL><p>\n";
    // Browsers leave <DT> unclosed. 300 entries in one folder check that the reader does not end
    // the folder early.
    for (int i = 0; i < 300; ++i)
        html += "<DT><A HREF=\"https://e.example/" + std::to_string(i) + "\">Entry " +
                std::to_string(i) + "</A>\n";
    html += "</DL><p>\n</DL><p>\n";
    Write("browser.html", html);
    const std::string home = Folder() + "a/";
    test::CliRun run = RunCli({"--home", home, "favorites", "import", Folder() + "browser.html"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "folders added 1, passed over 0\nentries added 300, refused 0\n");

    const std::string exported = Folder() + "ours.html";
    run = RunCli({"--home", home, "favorites", "export", exported});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "entries written 300, left out 0\n");
    // Replacing a folder from its own export must keep all 300 entries.
    run = RunCli({"--home", home, "favorites", "import", exported, "--replace"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "folders added 1, passed over 0\nentries added 300, refused 0\n");
    run = RunCli({"--home", home, "favorites", "list"});
    // The flat list prints one line per entry, so the count of newlines must equal the number of
    // entries.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 300) << run.out;
    EXPECT_THAT(run.out, HasSubstr("Favorites/Many: Entry 299 <https://e.example/299>\n"));
}

TEST_F(FavoritesCommand, ShortcutFolderAndBadInput) {
    const std::string home = Folder() + "a/";
    Write("Fav/Work/Tools.url", "[InternetShortcut]\nURL=http://tools.example/\n");
    Write("Fav/a.url", "[InternetShortcut]\nURL=http://a.example/\n");
    // The file: address is the one entry refused. Work becomes the one folder, holding Tools.
    Write("Fav/evil.url", "[InternetShortcut]\nURL=file:///etc/passwd\n");
    test::CliRun run = RunCli({"--home", home, "favorites", "import", Folder() + "Fav"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "folders added 1, passed over 0\nentries added 2, refused 1\n");

    Write("page.html", "<html><body><p>not bookmarks</p></body></html>");
    const struct {
        std::vector<std::string> arguments;
        const char* error;
    } cases[] = {
        {{"favorites"}, "favorites needs list, add, import or export"},
        {{"favorites", "drop"}, "favorites: unknown action drop"},
        {{"favorites", "add"}, "favorites add needs an address"},
        {{"favorites", "add", "javascript:alert(1)"}, "only web and ftp addresses"},
        {{"favorites", "add", "file:///etc/passwd"}, "only web and ftp addresses"},
        {{"favorites", "import", Folder() + "missing.html"}, "cannot read"},
        {{"favorites", "import", Folder() + "page.html"}, "neither a shortcut folder nor"},
        {{"favorites", "export"}, "needs the name of the file"},
        {{"favorites", "export", Folder() + "no/such/dir/x.html"}, "cannot write"},
        {{"favorites", "list", "--bogus"}, "--bogus"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"--home", home};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        run = RunCli(arguments);
        EXPECT_EQ(run.status, 1) << c.error;
        EXPECT_THAT(run.err, HasSubstr(c.error));
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    run = RunCli({"--home", home, "favorites", "list"});
    // The refused file: shortcut never reached the store.
    EXPECT_THAT(run.out, Not(HasSubstr("file:")));
}

} // namespace
} // namespace tw
