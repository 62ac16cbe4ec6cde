// tidewire-cli rule, run as a user would run it: rules added, listed, tested, run, exported and
// imported, and an update through a local server on 127.0.0.1 that applies them to arriving
// items (read, label, star, hide, delete that does not come back, notice), seen through
// list --news --json.
#include "cli_runner.h"
#include "test_http_server.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>
#include <vector>

namespace tw {
namespace {

// Builds an RSS 2.0 document for one channel titled Daily with one item for each title and link
// pair, in the given order. Titles and links go in unescaped, so callers must pass text that is
// already valid XML. Each item gets the same description, an escaped paragraph.
std::string Feed(const std::vector<std::pair<std::string, std::string>>& items) {
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\"><channel>"
                       "<title>Daily</title><link>http://example.com/</link>";
    for (const auto& [title, link] : items)
        text += "<item><title>" + title + "</title><link>" + link +
                "</link><description>&lt;p&gt;text&lt;/p&gt;</description></item>";
    return text + "</channel></rss>";
}

// Each test gets its own empty home folder, and its own server from which the channel is added.
class RuleCommand : public ::testing::Test {
protected:
    // mkdtemp replaces the trailing XXXXXX in place, so pattern becomes the folder's real path.
    // The trailing slash lets the tests append file names directly.
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-rcli-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern + "/";
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    // Puts --home and the test's folder in front of every command, so no run touches another home.
    test::CliRun Cli(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--home", home_});
        return test::RunProgram(TW_CLI_PROGRAM, arguments, "UTC");
    }
    // The listed items of channel 2 by title: "read label starred".
    std::map<std::string, std::string> Listed() {
        // Parses the JSON array from list --news for channel 2. Any change to the item fields read
        // below breaks this helper.
        const test::CliRun run = Cli({"list", "--news", "2", "--json"});
        EXPECT_EQ(run.status, 0) << run.err;
        std::map<std::string, std::string> items;
        // Two items with the same title would share one key, and the later one would win. The
        // feeds in these tests use distinct titles.
        for (const auto& item : nlohmann::json::parse(run.out)) {
            std::string labels;
            for (const auto& label : item["labels"])
                labels += label.get<std::string>();
            // Labels are joined with no separator. An unread item with no labels that is starred
            // becomes "unread - starred". A read item labelled red that is not starred becomes
            // "read red".
            items[item["title"].get<std::string>()] =
                std::string(item["read"].get<bool>() ? "read" : "unread") + " " +
                (labels.empty() ? "-" : labels) + (item["starred"].get<bool>() ? " starred" : "");
        }
        return items;
    }

    std::string home_;
    test::TestHttpServer server_;
};

// Of the five items, the spam link is deleted and the quiet one is hidden, so only three stay
// listed.
TEST_F(RuleCommand, UpdateAppliesRulesInOrderAndDeletedItemsStayAway) {
    server_.ServeText("/daily.xml",
                      Feed({{"Sponsored: buy now", "http://example.com/1"},
                            {"Major OUTAGE at ÄPFEL", "http://example.com/2"},
                            {"Cheap pills", "http://spam.example.net/3"},
                            {"Quiet item", "http://example.com/4"},
                            {"Plain story", "http://example.com/5"}}));
    // The channel added first gets the number 2, which the Quiet rule and Listed rely on.
    ASSERT_EQ(Cli({"add", server_.Url("/daily.xml")}).status, 0);
    // The matches here are case-insensitive. "begins sponsored" matches "Sponsored: buy now", and
    // the regex matches "OUTAGE". The lowercase link matches "SPAM.example.net".
    const std::vector<std::vector<std::string>> rules = {
        {"Ads", "--if", "title", "begins", "sponsored", "--then", "read", "--then", "label:red",
         "--then", "stop"},
        // Would star the ad too, but the rule before it stops.
        {"Stars", "--any", "--if", "title", "regex", "outage|sponsored", "--if", "author", "is",
         "nobody", "--then", "star", "--then", "notify"},
        {"Spam", "--if", "link", "contains", "SPAM.example.net", "--then", "delete"},
        {"Quiet", "--channel", "2", "--if", "title", "is", "quiet item", "--then", "hide"},
    };
    // Rules are added in this order, and the order decides which rule runs first during an update.
    for (std::size_t i = 0; i < rules.size(); ++i) {
        std::vector<std::string> arguments = {"rule", "add"};
        arguments.insert(arguments.end(), rules[i].begin(), rules[i].end());
        const test::CliRun added = Cli(arguments);
        ASSERT_EQ(added.status, 0) << added.err;
        // rule add prints only the new rule's number, counting from 1 in order of addition.
        EXPECT_EQ(added.out, std::to_string(i + 1) + "\n");
    }
    // The notify action is reported on standard output as a notice line that names the rule, the
    // item title and the channel title.
    const test::CliRun updated = Cli({"update"});
    ASSERT_EQ(updated.status, 0) << updated.err;
    EXPECT_NE(updated.out.find("notice (Stars): Major OUTAGE at ÄPFEL [Daily]"), std::string::npos)
        << updated.out;
    // Cheap pills (deleted) and Quiet item (hidden) are missing. The ad has the red label but no
    // star, which shows that the Stars rule never ran on it.
    const std::map<std::string, std::string> expected = {
        {"Sponsored: buy now", "read red"},
        {"Major OUTAGE at ÄPFEL", "unread - starred"},
        {"Plain story", "unread -"},
    };
    EXPECT_EQ(Listed(), expected);

    // The feed changes (so the update reads it again) and still lists the deleted and hidden
    // items: neither comes back, even once the rules are gone.
    ASSERT_EQ(Cli({"rule", "delete", "3"}).status, 0);
    // Spam, rule 3, was removed above, so the deleted item staying away comes from the store and
    // not from a rule. The two items no longer in the feed must keep their stored state.
    server_.ServeText("/daily.xml",
                      Feed({{"Cheap pills", "http://spam.example.net/3"},
                            {"Quiet item", "http://example.com/4"},
                            {"New story", "http://example.com/6"}}));
    const test::CliRun again = Cli({"update"});
    ASSERT_EQ(again.status, 0) << again.err;
    // The expected result is the earlier one plus the only new item, which matches no remaining
    // rule.
    std::map<std::string, std::string> after = expected;
    after["New story"] = "unread -";
    EXPECT_EQ(Listed(), after);
}

// Runs one rule through its life: added, listed, tried without effect, run over every channel,
// then exported and imported again.
TEST_F(RuleCommand, ListTestRunExportImportAndErrors) {
    server_.ServeText("/daily.xml", Feed({{"Linux news", "http://example.com/1"},
                                          {"Other news", "http://example.com/2"}}));
    ASSERT_EQ(Cli({"add", server_.Url("/daily.xml")}).status, 0);
    ASSERT_EQ(Cli({"update"}).status, 0);
    // "LINUX" in upper case must still match "Linux news", as the test and run results below show.
    ASSERT_EQ(Cli({"rule", "add", "Linux", "--if", "title", "contains", "LINUX", "--then",
                   "label:green"})
                  .status,
              0);
    const test::CliRun listed = Cli({"rule", "list"});
    // The listing shows the number in brackets, the name, the channel scope ("all channels" when
    // no --channel is given), the condition mode, the conditions, and after the arrow the actions.
    EXPECT_EQ(listed.out,
              "[1] Linux  all channels  all: title contains \"LINUX\" -> label:green\n");
    const test::CliRun tested = Cli({"rule", "test", "1", "--json"});
    ASSERT_EQ(tested.status, 0) << tested.err;
    // rule test prints a JSON object whose items array holds only the matching items, so Other
    // news is left out.
    const auto items = nlohmann::json::parse(tested.out)["items"];
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["title"], "Linux news");
    EXPECT_EQ(Listed()["Linux news"], "unread -"); // test changes nothing
    const test::CliRun ran = Cli({"rule", "run", "--all"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    // Both items were examined and only Linux news matched. It counts as changed because it gained
    // the label, and nothing was deleted.
    EXPECT_EQ(ran.out, "2 examined, 1 matched, 1 changed, 0 deleted in 1 channel(s)\n");
    EXPECT_EQ(Listed()["Linux news"], "unread green");

    const std::string file = home_ + "rules.json";
    // An import appends the file's rules under new numbers rather than replacing rules with the
    // same name, so the same rule appears again as [2].
    ASSERT_EQ(Cli({"rule", "export", file}).status, 0);
    ASSERT_EQ(Cli({"rule", "import", file}).status, 0);
    EXPECT_EQ(Cli({"rule", "list"}).out,
              listed.out + "[2] Linux  all channels  all: title contains \"LINUX\" -> label:green\n");

    struct Bad {
        std::vector<std::string> arguments;
        const char* message;
    };
    // Each case pairs a refused command with a piece of its error text. "position 3" ties the bad
    // regex "a(b" to where its error lies.
    const Bad bad[] = {
        {{"rule", "add", "X", "--if", "title", "regex", "a(b", "--then", "read"},
         "position 3"},
        {{"rule", "add", "X", "--if", "colour", "is", "red", "--then", "read"}, "unknown field"},
        {{"rule", "add", "X", "--if", "title", "is", "a", "--then", "explode"}, "unknown action"},
        {{"rule", "add", "X", "--if", "title", "is"}, "needs 3 values"},
        {{"rule", "add", "X", "--channel", "99", "--if", "title", "is", "a", "--then", "read"},
         "no channel"},
        {{"rule", "add", "X", "--if", "age", "older-than", "soon", "--then", "read"},
         "number of days"},
        {{"rule", "test", "42"}, "no rule with the number 42"},
        {{"rule", "frob"}, "unknown action"},
    };
    // Every refusal must exit with status 1. The last argument is printed to show which case
    // failed.
    for (const Bad& c : bad) {
        const test::CliRun run = Cli(c.arguments);
        EXPECT_EQ(run.status, 1) << c.arguments.back();
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // A name given as a number rather than a string must make the import fail, and the error names
    // the rule by its place in the file, counting from 1.
    std::ofstream(home_ + "bad.json") << "{\"rules\": [{\"name\": 5}]}";
    const test::CliRun imported = Cli({"rule", "import", home_ + "bad.json"});
    EXPECT_EQ(imported.status, 1);
    EXPECT_NE(imported.err.find("rule 1"), std::string::npos) << imported.err;
}

} // namespace
} // namespace tw
