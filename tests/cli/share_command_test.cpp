// tidewire-cli share and blog, run as a user would run them over a store filled by add and
// update from a local feed server: the addresses of an item with a hostile title, the blog
// tools' rules, and the errors for unknown items and tools.
#include "cli_runner.h"
#include "store/lite_db.h"
#include "test_http_server.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using RunResult = tw::test::CliRun;

// Runs the program with the arguments as given, so each caller supplies --home itself.
RunResult RunCli(const std::vector<std::string>& arguments) {
    return tw::test::RunProgram(TW_CLI_PROGRAM, arguments);
}

// Every test shares one store, built once in SetUp from a single feed with one item. item_ holds
// that item's id.
class CliShare : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-share-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern + "/";
        // The title holds an escaped &, a #, a %, a ? and six non-ASCII UTF-8 bytes. The link's
        // query holds an escaped &. The address tests below check each of these once decoded and
        // percent-encoded again.
        server_.ServeText(
            "/feed.xml",
            "<rss version=\"2.0\"><channel><title>Feed</title><link>http://x.example/</link>"
            "<item><title>Q&amp;A #1: 50% \xE4\xB8\xAD\xE6\x96\x87?</title>"
            "<link>http://x.example/a?x=1&amp;y=2</link><author>Ann</author>"
            "<description>Body &amp; more</description></item></channel></rss>");
        // add only records the channel. The item reaches the store through the update that
        // follows.
        ASSERT_EQ(RunCli({"--home", home_, "add", server_.Url("/feed.xml")}).status, 0);
        const RunResult update = RunCli({"--home", home_, "update", "--all"});
        ASSERT_EQ(update.status, 0) << update.err;
        // Opens the program's store directly, in the Data folder under the home, to learn the
        // item's id. An empty string from SQLValue means no row was found.
        tw::TliteDB db;
        db.SetDefaultDir(home_ + "Data/");
        db.SetDatabase("NewsChannel.db");
        db.Connect();
        item_ = db.SQLValue("select new_id from News", {}, "");
        ASSERT_FALSE(item_.empty());
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    // Appends --item with the stored id after the given words, so each call shares the one item.
    RunResult Share(std::vector<std::string> words) {
        std::vector<std::string> arguments = {"--home", home_, "share"};
        arguments.insert(arguments.end(), words.begin(), words.end());
        arguments.insert(arguments.end(), {"--item", item_});
        return RunCli(arguments);
    }

    std::string home_;
    std::string item_;
    tw::test::TestHttpServer server_;
};

// The feed's &amp; entities become & and are then sent as %26. Hex digits are lowercase. Spaces
// become %20 in the mail address but + in the bookmark address. Line breaks in the mail body are
// sent as %0d%0a.
TEST_F(CliShare, PrintsTheEncodedAddressesOfAnItem) {
    RunResult run = Share({"email"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, StartsWith("mailto:?subject=Recommend%20news%ef%bc%9aQ%26A%20%231%3a%2050"
                                    "%25%20%e4%b8%ad%e6%96%87%3f&body=%0d%0aTitle%3a%20Q%26A"));
    EXPECT_THAT(run.out, HasSubstr("URL%3a%20http%3a%2f%2fx.example%2fa%3fx%3d1%26y%3d2%0d%0a"));

    run = Share({"bookmark"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "https://pinboard.in/add?url=http%3a%2f%2fx.example%2fa%3fx%3d1%26y%3d2"
                       "&title=Q%26A+%231%3a+50%25+%e4%b8%ad%e6%96%87%3f\n");
    run = Share({"furl"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, StartsWith("https://www.diigo.com/post?url=http%3a%2f%2fx.example"));
}

// %TITLE% and %LINK% in a template are replaced by the item's encoded title and link. The tool
// added with --default is used when share blog names no tool.
TEST_F(CliShare, BlogToolsAreAddedListedUsedAndDeleted) {
    RunResult run = RunCli({"--home", home_, "blog", "add", "Toot",
                            "https://social.example/share?text=%TITLE%+%LINK%", "--default"});
    ASSERT_EQ(run.status, 0) << run.err;
    run = RunCli({"--home", home_, "blog", "add", "Reddit",
                  "https://www.reddit.com/submit?url=%LINK%&title=%TITLE%"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The listing is sorted by name. A "* " prefix marks the default tool and two spaces mark any
    // other, followed by a tab and the template.
    run = RunCli({"--home", home_, "blog", "list"});
    EXPECT_EQ(run.out, "  Reddit\thttps://www.reddit.com/submit?url=%LINK%&title=%TITLE%\n"
                       "* Toot\thttps://social.example/share?text=%TITLE%+%LINK%\n");

    run = Share({"blog"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "https://social.example/share?text=Q%26A+%231%3a+50%25+%e4%b8%ad%e6%96%87"
                       "%3f+http%3a%2f%2fx.example%2fa%3fx%3d1%26y%3d2\n");
    run = Share({"blog", "Reddit"});
    EXPECT_THAT(run.out, StartsWith("https://www.reddit.com/submit?url=http%3a%2f%2fx.example"));

    // The dialog's refusals, and a template that is not a web address is never opened.
    struct Refused {
        std::vector<std::string> words;
        std::string message;
    } refusals[] = {
        {{"add", "new", "https://e.example/"}, "other than \"New\""},
        {{"add", "Mine", "https://<your-site>/share?text=%TITLE%"}, "<your-site>"},
        {{"add", "toot", "https://e.example/"}, "exists"},
        {{"add", "Mine"}, "needs NAME and TEMPLATE"},
        {{"add", "Red\x1b[31m", "https://e.example/"}, "name holds a control character"},
        {{"add", "Mine", "https://e.example/?t=%TITLE%\r\nX: 1"},
         "template holds a control character"},
        {{"delete", "Nobody"}, "no blog tool named \"Nobody\""},
        {{"rename"}, "does not know"},
    };
    for (const Refused& refused : refusals) {
        std::vector<std::string> arguments = {"--home", home_, "blog"};
        arguments.insert(arguments.end(), refused.words.begin(), refused.words.end());
        run = RunCli(arguments);
        EXPECT_EQ(run.status, 1) << refused.message;
        EXPECT_THAT(run.err, HasSubstr(refused.message));
    }
    // A javascript: template is accepted when added. It is share that refuses to produce an
    // address from it.
    ASSERT_EQ(
        RunCli({"--home", home_, "blog", "add", "Script", "javascript:alert(%TITLE%)"}).status, 0);
    run = Share({"blog", "Script"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("not a web address"));

    // Deleting the default tool leaves no default, even though Reddit remains, so share blog
    // without a name fails.
    ASSERT_EQ(RunCli({"--home", home_, "blog", "delete", "Toot"}).status, 0);
    run = Share({"blog"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("no default blog tool"));
}

TEST_F(CliShare, BlogListPrintsStoredControlCharactersAsBlanks) {
    // A row an older build let in: the listing stays one line per tool, without escapes.
    {
        // The inner braces end db's lifetime before the program is run on the same file.
        tw::TliteDB db;
        db.SetDefaultDir(home_ + "Data/");
        db.SetDatabase("NewsChannel.db");
        db.Connect();
        // Written straight into the Blog table, past the checks of blog add, with id 101 and no
        // default.
        db.SQLExec("Insert into Blog(id,name,idefault,siteid,command) values(?,?,?,?,?)",
                   {101, std::string("Evil\x1b]0;owned\x07\nname"), 0, -1,
                    std::string("https://e.example/\r\x1b[2J")});
    }
    const RunResult run = RunCli({"--home", home_, "blog", "list"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Each control character prints as one space. In the name, ESC, BEL and the newline each
    // become a blank. In the template, CR and ESC become the two blanks before "[2J".
    EXPECT_EQ(run.out, "  Evil ]0;owned  name\thttps://e.example/  [2J\n");
}

TEST_F(CliShare, UnknownItemsAndKindsAreClearErrors) {
    // 999999 is assumed to be no stored id, since the store holds a single item.
    RunResult run = RunCli({"--home", home_, "share", "email", "--item", "999999"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("no news item with the number 999999"));
    run = RunCli({"--home", home_, "share", "fax", "--item", item_});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("does not know \"fax\""));
    // Only the message is checked here, not the exit status.
    run = RunCli({"--home", home_, "share", "email"});
    EXPECT_THAT(run.err, HasSubstr("needs --item ID"));
    run = Share({"blog", "Missing"});
    EXPECT_THAT(run.err, HasSubstr("no blog tool named \"Missing\""));
}

} // namespace
