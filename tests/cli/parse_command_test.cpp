// tidewire-cli parse and date, run as a user would run them.
#include "cli_runner.h"
#include "test_http_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using RunResult = tw::test::CliRun;

// Runs the built program with the arguments, passing zone on as the time zone, which is UTC by
// default.
RunResult RunCli(const std::vector<std::string>& arguments, const char* zone = "UTC") {
    return tw::test::RunProgram(TW_CLI_PROGRAM, arguments, zone);
}

// The file path under the test data directory that TW_TEST_DATA_DIR names.
std::string Fixture(const char* name) {
    return std::string(TW_TEST_DATA_DIR) + "/feeds/" + name;
}

// Expects success with an empty stderr, then parses stdout. ordered_json keeps the output's key
// order so tests can check it, and parse throws on output that is not JSON.
nlohmann::ordered_json ParseOutput(const RunResult& run) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return nlohmann::ordered_json::parse(run.out);
}

TEST(CliParse, RssFeedPrintsTheItemsAnUpdateWouldStore) {
    const nlohmann::ordered_json output = ParseOutput(RunCli({"parse", Fixture("rss2.xml")}));
    EXPECT_EQ(output["kind"], "rss");
    EXPECT_EQ(output["encoding"], "utf-8");
    EXPECT_EQ(output["channel"]["title"], "Harbour & Tide News");
    EXPECT_EQ(output["channel"]["link"], "http://news.example.org/");
    const auto& items = output["items"];
    // The one repeating the first link (in other letter case) is skipped; the untitled one
    // is kept with a title from its description; the order is the feed's.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0]["title"], "First light & tide");
    EXPECT_EQ(items[1]["title"], "Second item with a guid");
    EXPECT_EQ(items[2]["title"], "An item without a title takes one from here.");
    EXPECT_EQ(items[3]["title"], "Relative link, guid no permalink");
    // Item keys must appear in exactly this order.
    const std::vector<std::string> keys = {"title",     "link",        "author",
                                           "category",  "description", "enclosure",
                                           "date_text", "pubtime",     "pubtime_local"};
    std::vector<std::string> actual;
    for (auto it = items[0].begin(); it != items[0].end(); ++it)
        actual.push_back(it.key());
    EXPECT_EQ(actual, keys);
    std::vector<std::string> topKeys;
    for (auto it = output.begin(); it != output.end(); ++it)
        topKeys.push_back(it.key());
    EXPECT_EQ(topKeys, (std::vector<std::string>{"kind", "encoding", "channel", "items"}));
    EXPECT_EQ(items[0]["pubtime_local"], "2003-06-10 04:00:00");
    // pubtime is a day count with the time of day as its fraction: 37782 gives 2003-06-10, and
    // 4/24 adds 04:00.
    EXPECT_NEAR(items[0]["pubtime"].get<double>(), 37782.0 + 4.0 / 24, 1e-9);
    EXPECT_EQ(items[1]["pubtime_local"], "2003-06-10 02:00:00");
    // Item 3 has no usable date, so pubtime is 0 and the local text is empty.
    EXPECT_EQ(items[3]["pubtime"].get<double>(), 0.0);
    EXPECT_EQ(items[3]["pubtime_local"], "");

    // The same feed read in another zone shows the same instants in that zone's time.
    const nlohmann::ordered_json shanghai =
        ParseOutput(RunCli({"parse", Fixture("rss2.xml")}, "Asia/Shanghai"));
    // Shanghai is eight hours ahead, so 04:00 UTC shows as 12:00.
    EXPECT_EQ(shanghai["items"][0]["pubtime_local"], "2003-06-10 12:00:00");
}

TEST(CliParse, OtherDialectsEncodingsAndOutlines) {
    const nlohmann::ordered_json atom = ParseOutput(RunCli({"parse", Fixture("atom.xml")}));
    EXPECT_EQ(atom["kind"], "atom");
    EXPECT_EQ(atom["items"][0]["link"], "http://log.example.org/2003/06/entry-1");
    EXPECT_EQ(atom["items"][0]["pubtime_local"], "2003-06-10 09:00:00");

    const nlohmann::ordered_json rdf = ParseOutput(RunCli({"parse", Fixture("rdf.xml")}));
    EXPECT_EQ(rdf["kind"], "rdf");
    EXPECT_EQ(rdf["items"][0]["author"], "Ines Varga");

    const nlohmann::ordered_json gb = ParseOutput(RunCli({"parse", Fixture("gb2312.xml")}));
    EXPECT_EQ(gb["encoding"], "gb2312");
    EXPECT_EQ(gb["channel"]["title"], "开源软件新闻");
    EXPECT_EQ(gb["items"][0]["pubtime_local"], "2003-06-09 20:00:00");

    const nlohmann::ordered_json big5 = ParseOutput(RunCli({"parse", Fixture("big5.xml")}));
    EXPECT_EQ(big5["items"][0]["title"], "伺服器開發介面更新");

    const RunResult outlineRun = RunCli({"parse", Fixture("outline.opml")});
    const nlohmann::ordered_json outline = ParseOutput(outlineRun);
    // An OPML outline is read without error, but it has no dialect and no items.
    EXPECT_EQ(outline["kind"], "");
    EXPECT_TRUE(outline["items"].empty());

    const nlohmann::ordered_json hostile = ParseOutput(RunCli({"parse", Fixture("hostile.xml")}));
    // Quotes and a backslash in the title come through the JSON output intact.
    EXPECT_EQ(hostile["items"][0]["title"], "\"quoted\" \\ back");

    // JSON Feed, both versions: dialect "json", the same rules for titles and repeated links.
    const nlohmann::ordered_json json10 =
        ParseOutput(RunCli({"parse", Fixture("json_feed_1_0.json")}));
    EXPECT_EQ(json10["kind"], "json");
    EXPECT_EQ(json10["channel"]["title"], "Harbour & Tide (JSON)");
    ASSERT_EQ(json10["items"].size(), 3u);
    EXPECT_EQ(json10["items"][0]["pubtime_local"], "2003-06-10 02:00:00");
    const nlohmann::ordered_json json11 =
        ParseOutput(RunCli({"parse", Fixture("json_feed_1_1.json")}));
    EXPECT_EQ(json11["kind"], "json");
    EXPECT_EQ(json11["channel"]["link"], "https://pod.example.org/");
    ASSERT_EQ(json11["items"].size(), 2u); // the third repeats the second's link
    EXPECT_EQ(json11["items"][1]["title"], "The first episode, with no title.");
}

TEST(CliParse, AddressesAreFetchedAndReadLikeFiles) {
    tw::test::TestHttpServer server;
    server.ServeFile("/rss2.xml", Fixture("rss2.xml"));
    const nlohmann::ordered_json fromFile = ParseOutput(RunCli({"parse", Fixture("rss2.xml")}));
    const nlohmann::ordered_json fetched = ParseOutput(RunCli({"parse", server.Url("/rss2.xml")}));
    EXPECT_EQ(fetched["kind"], fromFile["kind"]);
    EXPECT_EQ(fetched["channel"], fromFile["channel"]);
    ASSERT_EQ(fetched["items"].size(), fromFile["items"].size());
    EXPECT_EQ(fetched["items"][0]["title"], fromFile["items"][0]["title"]);
    // The last request the server saw carries the program's User-Agent.
    EXPECT_EQ(server.Requests().back().Header("User-Agent"), "https://www.tidewire.org/");

    // The feed: scheme names the same address.
    const std::string feedScheme = "feed:" + server.Url("/rss2.xml").substr(5);
    EXPECT_EQ(ParseOutput(RunCli({"parse", feedScheme}))["channel"], fromFile["channel"]);

    // Relative item links resolve against the address the feed came from.
    server.ServeText("/rel/feed.xml", "<rss version=\"2.0\"><channel><title>T</title>"
                                      "<item><title>A</title><link>a.html</link></item>"
                                      "</channel></rss>");
    const nlohmann::ordered_json relative =
        ParseOutput(RunCli({"parse", server.Url("/rel/feed.xml")}));
    // a.html resolves against /rel/feed.xml to /rel/a.html.
    EXPECT_EQ(relative["items"][0]["link"], server.Url("/rel/a.html"));
}

TEST(CliParse, BadInputGivesOneLineAndStatusOne) {
    tw::test::TestHttpServer server;
    server.ServeFile("/page.html", Fixture("error_page.html"), "text/html");
    // A local address whose connection fails, giving the "cannot fetch" case.
    const std::string refused =
        "http://127.0.0.1:" + std::to_string(tw::test::UnusedLocalPort()) + "/rss";
    struct Case {
        std::vector<std::string> arguments;
        std::string fragment;
    } cases[] = {
        {{"parse", Fixture("error_page.html")}, "is not a feed (root element <html>)"},
        {{"parse", Fixture("no-such-file.xml")}, "cannot read"},
        {{"parse", Fixture("not_a_feed.json")}, "is not a feed (a JSON document"},
        {{"parse", std::string(TW_TEST_DATA_DIR) + "/feeds"}, "cannot read"},
        {{"parse", server.Url("/missing.xml")},
         "cannot fetch " + server.Url("/missing.xml") + ": the server answered 404"},
        {{"parse", server.Url("/page.html")}, "is not a feed (root element <html>)"},
        {{"parse", refused}, "cannot fetch " + refused},
        {{"parse"}, "exactly one argument"},
        {{"date"}, "exactly one argument"},
    };
    for (const Case& c : cases) {
        const RunResult run = RunCli(c.arguments);
        EXPECT_EQ(run.status, 1) << c.fragment;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.fragment), std::string::npos) << run.err;
        // The error is exactly one line: its only newline is the last character.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        // rfind from position 0 tests that stderr starts with the program's prefix.
        EXPECT_EQ(run.err.rfind("tidewire-cli: ", 0), 0u) << run.err;
    }
    // Plain text is no feed either.
    char name[] = "/tmp/tw_cli_plain_XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // 16 is the length of the text written.
    ASSERT_EQ(write(fd, "just some words\n", 16), 16);
    close(fd);
    const RunResult plain = RunCli({"parse", name});
    unlink(name);
    EXPECT_EQ(plain.status, 1);
    EXPECT_NE(plain.err.find("not a feed (no root element)"), std::string::npos) << plain.err;

    // Usage errors exit 2 rather than 1: no command, an unknown command, or --home with no value.
    EXPECT_EQ(RunCli({}).status, 2);
    EXPECT_EQ(RunCli({"no-such-command"}).status, 2);
    EXPECT_EQ(RunCli({"--home"}).status, 2);
}

TEST(CliDate, PrintsTheParsedValueInLocalTime) {
    // date runs with --home here and without it below.
    const nlohmann::ordered_json utc =
        ParseOutput(RunCli({"--home", "/tmp", "date", "Tue, 10 Jun 2003 04:00:00 GMT"}));
    EXPECT_NEAR(utc["pubtime"].get<double>(), 37782.0 + 4.0 / 24, 1e-9);
    EXPECT_EQ(utc["pubtime_local"], "2003-06-10 04:00:00");
    const nlohmann::ordered_json newYork =
        ParseOutput(RunCli({"date", "2003-06-10T04:00:00Z"}, "America/New_York"));
    EXPECT_EQ(newYork["pubtime_local"], "2003-06-10 00:00:00");
    // The forms real feeds write besides the standard ones, and one that is no date.
    const nlohmann::ordered_json loose =
        ParseOutput(RunCli({"date", "jeu., 02 avril 2020 00:00:00 +0200"}, "America/New_York"));
    // Midnight at +02:00 on 2 April is 22:00 UTC on 1 April, and New York is four hours behind in
    // April, giving 18:00.
    EXPECT_EQ(loose["pubtime_local"], "2020-04-01 18:00:00");
    // A time with four parts is not a date, so pubtime is 0.
    EXPECT_EQ(ParseOutput(RunCli({"date", "Sun, 16 Dec 2012 1:2:3:4 GMT"}))["pubtime"], 0.0);
    const nlohmann::ordered_json none = ParseOutput(RunCli({"date", "not a date"}));
    EXPECT_EQ(none["pubtime"].get<double>(), 0.0);
    EXPECT_EQ(none["pubtime_local"], "");
    std::vector<std::string> keys;
    for (auto it = none.begin(); it != none.end(); ++it)
        keys.push_back(it.key());
    // date prints exactly these two keys, in this order.
    EXPECT_EQ(keys, (std::vector<std::string>{"pubtime", "pubtime_local"}));
}

} // namespace
