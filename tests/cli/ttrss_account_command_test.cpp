// tidewire-cli account add ttrss, sync and mark against a real Tiny Tiny RSS installation:
// Debian's tt-rss package served by PHP's own web server from a copy in a temporary folder,
// on a PostgreSQL cluster of its own (tests/support/ttrss_server.py starts and ends both).
// The installation does not fetch feeds from this computer, so its feeds and articles are
// written into its tables. Checks both sides: the items and marks arriving here, marks made
// here reaching the installation's tables, its marks and new articles coming back, the
// session renewed after the installation dropped it, subscribing refused with the reason and
// unsubscribing, and the messages for a wrong password and for a user without API access.
//
// Without PostgreSQL, PHP's PostgreSQL driver or tt-rss the test fails with the reason; it
// never passes without having run.
#include "cli_runner.h"
#include "feeds/http_client.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "sync/ttrss_service.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tw {
namespace {

using Json = nlohmann::json;

class TtrssAccountCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TIDEWIRE_SECRET_STORE", "memory", 1);
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tw-cli-ttrss-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern + "/";
        serverFolder_ = pattern + "-server";
        const test::CliRun started = Helper({"start", serverFolder_});
        ASSERT_EQ(started.status, 0)
            << "the Tiny Tiny RSS installation did not start: " << started.err;
        server_ = Json::parse(started.out);
        running_ = true;
    }
    void TearDown() override {
        if (running_) {
            const test::CliRun stopped = Helper({"stop", serverFolder_});
            EXPECT_EQ(stopped.status, 0) << stopped.err;
        }
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

    static test::CliRun Helper(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), TW_TTRSS_HELPER);
        return test::RunProgram(TW_PYTHON, arguments);
    }
    // One statement on the installation's database; its rows, one a line.
    std::string Sql(const std::string& statement) {
        const test::CliRun run = Helper({"sql", serverFolder_, statement});
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }
    test::CliRun Cli(std::vector<std::string> arguments, const std::string& input = {}) {
        arguments.insert(arguments.begin(), {"--home", home_});
        return test::RunProgramWithInput(TW_CLI_PROGRAM, arguments, input);
    }
    std::string Url() const { return server_["url"].get<std::string>(); }
    std::string Password() const { return server_["password"].get<std::string>(); }
    std::int64_t Article(const std::string& title) const {
        return server_["articles"][title].get<std::int64_t>();
    }
    std::int64_t Int(const std::string& sql, SQLArgs args = {}) {
        TDataModule dm(home_);
        return dm.DB().SQLValueInt(sql, args, -1);
    }
    // The local item of an installation's article.
    std::int64_t NewsOf(std::int64_t article) {
        return Int("select New_id from account_item where remote_id=?", {article});
    }
    bool LocalRead(std::int64_t article) {
        return Int("select ifread='Y' from News where New_id=?", {NewsOf(article)}) == 1;
    }
    bool LocalStarred(std::int64_t article) {
        return Int("select count(*) from starred where New_id=?", {NewsOf(article)}) == 1;
    }
    // "unread|marked" of an article in the installation, as "t|f".
    std::string Marks(std::int64_t article) {
        return Sql("select unread, marked from ttrss_user_entries where ref_id=" +
                   std::to_string(article));
    }

    std::string home_;
    std::string serverFolder_;
    Json server_;
    bool running_ = false;
};

TEST_F(TtrssAccountCommand, AddSyncMarkSyncAgainstARealInstallation) {
    const test::CliRun refused = Cli({"account", "add", "ttrss", Url(), "--user", "alice",
                                      "--password-stdin"},
                                     "not-" + Password() + "\n");
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find("wrong user name or password"), std::string::npos) << refused.err;

    const test::CliRun added = Cli({"account", "add", "ttrss", Url(), "--user", "alice",
                                    "--password-stdin", "--title", "Tiny"},
                                   Password() + "\n");
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.out.find(Password()), std::string::npos);

    const test::CliRun first = Cli({"sync", "--json"});
    ASSERT_EQ(first.status, 0) << first.err << first.out;
    const Json report = Json::parse(first.out);
    EXPECT_EQ(report[0]["received"], 4);
    // The category as a folder with Alpha in it, Beta at the account's top.
    EXPECT_EQ(Int("select count(*) from account_folder"), 1);
    EXPECT_EQ(Int("select count(*) from Channel c join account_folder f on f.Group_id=c.Group_id "
                  "where c.title='Alpha'"),
              1);
    EXPECT_FALSE(LocalRead(Article("Article 1")));
    EXPECT_TRUE(LocalRead(Article("Article 2")));
    EXPECT_TRUE(LocalStarred(Article("Article 3")));
    EXPECT_EQ(Int("select count(*) from News where title='Article 4' and "
                  "description like '%Text of article 4%'"),
              1);

    // Marks made here, and meanwhile marks and an article at the installation.
    const auto mark = [&](std::int64_t article, const char* how) {
        const test::CliRun run = Cli({"mark", std::to_string(NewsOf(article)), how});
        EXPECT_EQ(run.status, 0) << run.err;
    };
    mark(Article("Article 1"), "--read");
    mark(Article("Article 2"), "--unread");
    mark(Article("Article 3"), "--unstar");
    mark(Article("Article 4"), "--star");
    Sql("update ttrss_user_entries set unread=false where ref_id=" +
        std::to_string(Article("Article 4")));
    const std::string fifth = Sql(
        "with e as (insert into ttrss_entries(title,guid,link,updated,content,content_hash,"
        "date_entered,date_updated,author) values('Article 5','https://beta.example/5',"
        "'https://beta.example/5',now(),'<p>Five</p>','',now(),now(),'') returning id) "
        "insert into ttrss_user_entries(ref_id,uuid,feed_id,owner_uid,tag_cache,label_cache) "
        "select e.id,'',f.id,f.owner_uid,'','' from e, ttrss_feeds f where f.title='Beta' "
        "returning ref_id");

    const test::CliRun second = Cli({"sync", "--json"});
    ASSERT_EQ(second.status, 0) << second.err << second.out;
    EXPECT_EQ(Json::parse(second.out)[0]["sent"], 4);
    EXPECT_EQ(Marks(Article("Article 1")), "f|f\n");
    EXPECT_EQ(Marks(Article("Article 2")), "t|f\n");
    EXPECT_EQ(Marks(Article("Article 3")), "t|f\n");
    EXPECT_EQ(Marks(Article("Article 4")), "f|t\n");
    EXPECT_TRUE(LocalRead(Article("Article 4")));
    EXPECT_FALSE(LocalRead(Article("Article 2")));
    EXPECT_FALSE(LocalStarred(Article("Article 3")));
    EXPECT_GT(NewsOf(std::stoll(fifth)), 0);
    EXPECT_EQ(Int("select count(*) from sync_pending"), 0);

    // A session the installation dropped is renewed once and the request repeated.
    TTtrssService service(Url(), "alice", Password(),
                          [] { return std::make_unique<THttpClient>(); });
    service.Login();
    EXPECT_GE(service.ApiLevel(), 1);
    Sql("delete from ttrss_sessions");
    const int before = service.RequestCount();
    EXPECT_EQ(service.Subscriptions().size(), 2u);
    // getFeeds refused, login, getApiLevel, getFeeds again.
    EXPECT_EQ(service.RequestCount() - before, 4);

    // Subscribing: the installation refuses to fetch from this computer, and says why;
    // unsubscribing goes through.
    try {
        service.Subscribe("http://127.0.0.1:9/feed.xml", "", "");
        ADD_FAILURE() << "subscribed to a loopback address";
    } catch (const TSyncError& error) {
        EXPECT_EQ(error.GetKind(), TSyncError::Kind::Server);
        EXPECT_NE(std::string(error.what()).find("could not download"), std::string::npos)
            << error.what();
    }
    service.Unsubscribe(std::to_string(server_["feeds"]["Alpha"].get<std::int64_t>()));
    EXPECT_EQ(Sql("select title from ttrss_feeds"), "Beta\n");

    // A user whose API access is switched off hears so.
    Sql("update ttrss_user_prefs set value='false' where pref_name='ENABLE_API_ACCESS'");
    const test::CliRun disabled = Cli({"sync"});
    EXPECT_NE(disabled.status, 0);
    EXPECT_NE(disabled.err.find("API access is disabled for this user"), std::string::npos)
        << disabled.err;
    EXPECT_EQ(disabled.err.find(Password()), std::string::npos);
}

} // namespace
} // namespace tw
