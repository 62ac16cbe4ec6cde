// tidewire-cli search and watch, run as a user would run them on a store made in a temporary
// home: what they print, the watch's items through list --news, and one clear line with
// exit 1 for bad input.
#include "cli_runner.h"
#include "platform/date_time.h"
#include "store/data_module.h"
#include "store/lite_db.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace tw {
namespace {

// Every run prints its times in UTC. For example, a pubtime of 45000.5 prints as 2023-03-15
// 12:00:00 and 45001.25 as 2023-03-16 06:00:00, so the whole part counts days and the fraction is
// part of a day.
test::CliRun RunCli(const std::vector<std::string>& arguments) {
    return test::RunProgram(TW_CLI_PROGRAM, arguments, "UTC");
}

class WatchSearchCommands : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-wcli-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern + "/";
        // The rows are written through the same store the program later opens at --home.
        TDataModule dm(home_);
        TliteDB& db = dm.DB();
        db.SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No) "
                   "values(1,0,'Daily','http://a/',14,1)");
        // The values bind, in order, to New_id, ifread, mark, title, description, pubtime and
        // downtime; ifread Y marks an item as read.
        const char* news = "insert into News(New_id,Channel_id,ifread,mark,title,link,author,"
                           "description,pubtime,downtime) values(?,1,?,?,?,'l','',?,?,?)";
        // Fetched yesterday, so a new watch (which looks back 720 days) examines them.
        const double fetched = Now() - 1;
        // Row 3's mark H is the item the watch count leaves out, and row 4's mark G is the one
        // --scope labelled finds.
        db.SQLExec(news, {1, "Y", "N", "Linux 6.1 released", "kernel news", 45000.5, fetched});
        // Row 2 is the item that the searches with a quote, a percent sign and an underscore must
        // match literally, not as LIKE wildcards.
        db.SQLExec(news, {2, "N", "N", "O'Brien on 50#1$;_off sales", "", 45001.25, fetched});
        db.SQLExec(news, {3, "N", "H", "Hidden linux item", "", 45002.0, fetched});
        db.SQLExec(news, {4, "N", "G", "Rust weekly", "about linux too", 45003.0, fetched});
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    test::CliRun Run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--home", home_});
        return RunCli(arguments);
    }
    std::string home_;
};

// Results are sorted by pubtime, newest first, and the hidden row 3 does appear. --in title drops
// row 4, whose linux is only in its description. --equal matches the whole description "kernel
// news" but not the single word "kernel". The phrase made to look like SQL matches nothing.
TEST_F(WatchSearchCommands, SearchPrintsMatchesNewestFirst) {
    struct Case {
        std::vector<std::string> arguments;
        const char* out;
    };
    const Case cases[] = {
        {{"search", "linux"},
         "4  Daily  2023-03-18 00:00:00  Rust weekly\n"
         "3  Daily  2023-03-17 00:00:00  Hidden linux item\n"
         "1  Daily  2023-03-15 12:00:00  Linux 6.1 released\n"},
        {{"search", "linux", "--in", "title"},
         "3  Daily  2023-03-17 00:00:00  Hidden linux item\n"
         "1  Daily  2023-03-15 12:00:00  Linux 6.1 released\n"},
        {{"search", "linux", "--scope", "read"},
         "1  Daily  2023-03-15 12:00:00  Linux 6.1 released\n"},
        {{"search", "linux", "--scope", "labelled"},
         "4  Daily  2023-03-18 00:00:00  Rust weekly\n"},
        {{"search", "o'brien on 50%_off"},
         "2  Daily  2023-03-16 06:00:00  O'Brien on 50%_off sales\n"},
        {{"search", "50%_"}, "2  Daily  2023-03-16 06:00:00  O'Brien on 50%_off sales\n"},
        {{"search", "kernel news", "--equal"},
         "1  Daily  2023-03-15 12:00:00  Linux 6.1 released\n"},
        {{"search", "kernel", "--equal"}, ""},
        {{"search", "' or 1=1 --"}, ""},
    };
    // The same answers without the text index, with it, and after it is switched off again.
    for (const char* index : {"", "on", "off"}) {
        // The empty string stands for the first pass, which leaves the index alone; the other two
        // passes switch it on and then off.
        if (*index) {
            const test::CliRun run = Run({"search", "--text-index", index});
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, "");
            // All four stored rows end up indexed, which gives the 4 of 4.
            if (std::string(index) == "on")
                EXPECT_NE(run.err.find("text index: 100% (4 of 4 items)"), std::string::npos)
                    << run.err;
        }
        for (const Case& c : cases) {
            const test::CliRun run = Run(c.arguments);
            EXPECT_EQ(run.status, 0) << index << c.arguments[1] << ": " << run.err;
            EXPECT_EQ(run.out, c.out) << index << c.arguments[1];
        }
    }
}

TEST_F(WatchSearchCommands, WatchAddRunListAndDelete) {
    test::CliRun run = Run({"watch", "add", "Linux", "linux", "-rust"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.out.rfind("added [", 0), 0u) << run.out;
    // The key lies between "added [", which is 7 characters, and the first "]". For example,
    // "added [12] ..." gives "12".
    const std::string key = run.out.substr(7, run.out.find(']') - 7);

    run = Run({"watch", "run", key});
    EXPECT_EQ(run.status, 0) << run.err;
    // The word -rust excludes Rust weekly, which leaves rows 1 and 3 as the two new matches.
    EXPECT_EQ(run.out, "[" + key + "] Linux: 3 examined, 2 new matches, 1 items\n");

    run = Run({"list", "--news", key});
    EXPECT_EQ(run.status, 0) << run.err;
    // Each line shows the read flag, the publication time and the title, newest first.
    EXPECT_EQ(run.out, "N  2023-03-17 00:00:00  Hidden linux item\n"
                       "Y  2023-03-15 12:00:00  Linux 6.1 released\n");

    // The count leaves the hidden item out, as a channel's count does.
    run = Run({"watch", "list"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "[" + key +
                           "] Linux  1 items (0 unread)  title,description any: \"linux\" "
                           "\"-rust\"\n");
    run = Run({"list"});
    EXPECT_NE(run.out.find("Watches"), std::string::npos) << run.out;

    // A second run finds nothing new.
    run = Run({"watch", "run", "--all"});
    EXPECT_EQ(run.out, "[" + key + "] Linux: 0 examined, 0 new matches, 1 items\n");

    run = Run({"watch", "delete", key});
    EXPECT_EQ(run.status, 0) << run.err;
    run = Run({"watch", "list"});
    EXPECT_EQ(run.out, "");
}

TEST_F(WatchSearchCommands, WatchOptions) {
    // --case makes LINUX miss both "Linux" and "linux", and --title-only limits the search to
    // titles.
    test::CliRun run = Run({"watch", "add", "Case", "LINUX", "--case", "--title-only"});
    const std::string key = run.out.substr(7, run.out.find(']') - 7);
    run = Run({"watch", "run", key});
    EXPECT_EQ(run.out, "[" + key + "] Case: 2 examined, 0 new matches, 0 items\n") << run.err;
    // --all requires both words, and only row 4 has rust and linux as whole words.
    run = Run({"watch", "add", "All", "linux", "rust", "--all", "--whole-words"});
    const std::string all = run.out.substr(7, run.out.find(']') - 7);
    run = Run({"watch", "run", all});
    EXPECT_EQ(run.out, "[" + all + "] All: 1 examined, 1 new matches, 1 items\n") << run.err;
}

TEST_F(WatchSearchCommands, BadInputGetsOneLineAndExitOne) {
    // Each case must end with exit 1, nothing on stdout and exactly one newline on stderr.
    // arguments.back() labels whichever case failed.
    const std::vector<std::vector<std::string>> cases = {
        {"search"},
        {"search", "  "},
        {"search", "x", "--scope", "some"},
        {"search", "x", "--in", ""},
        {"search", "x", "--in", "body"},
        {"search", "x", "--text-index", "maybe"},
        {"watch"},
        {"watch", "frobnicate"},
        {"watch", "add", "Title"},
        {"watch", "add", "Title", "kw", "--title-only", "--description-only"},
        {"watch", "run", "999"},
        {"watch", "run", "abc"},
        {"watch", "run"},
        {"watch", "delete", "1"}, // a channel, not a watch
    };
    for (const auto& arguments : cases) {
        const test::CliRun run = Run(arguments);
        EXPECT_EQ(run.status, 1) << arguments.back();
        EXPECT_EQ(run.out, "") << arguments.back();
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

} // namespace
} // namespace tw
