// Rules on news: the conditions (fields, operators, Unicode case folding, markup, bad and
// runaway patterns), the order of rules and stop, scopes of folders, the rule tables and their
// JSON file, arriving rows stored with the rules' marks (a deleted one known to the next
// update), and runs on stored items, an account's included.
#include "rules/rule_json.h"
#include "rules/rule_match.h"
#include "rules/rule_run.h"
#include "rules/rule_set.h"
#include "rules/rule_store.h"
#include "store/data_module.h"
#include "store/item_identity.h"
#include "store/lite_db.h"
#include "store/news_store.h"
#include "store/quote_sql.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace tw {
namespace {

// Defaults give a rule named "r" that marks read, needs every condition to hold, and ignores case.
// Each test sets only what it checks.
TRule MakeRule(std::vector<TRuleCondition> conditions, std::vector<TRuleAction> actions = {TRuleAction::Read},
               bool any = false, bool matchCase = false) {
    TRule rule;
    rule.Name = "r";
    rule.Conditions = std::move(conditions);
    rule.Actions = std::move(actions);
    rule.MatchAny = any;
    rule.MatchCase = matchCase;
    return rule;
}

// Only the text fields vary. Author, link, category, channel and publication time are fixed, so
// every case in the table below can test them. The channel title holds "#1$;", the store's form of
// "%".
TRuleSubject::TSource Item(std::string_view title, std::string_view description = "",
                           std::string_view content = "") {
    return {.title = title,
            .description = description,
            .content = content,
            .author = "Bob Writer",
            .link = "https://News.example.com/a/1",
            .category = "Science",
            .channel = "Daily #1$; Feed",
            .pubTime = 45000};
}

// Each case builds a one-condition rule, sets only the title, and matches at time 46000 against
// the fixed pubTime of 45000.
TEST(RuleConditions, TableOfFieldsAndOperators) {
    using F = TRuleField;
    using O = TRuleOp;
    struct Case {
        F field;
        O op;
        const char* value;
        bool matchCase;
        const char* title;
        bool expected;
    };
    const Case cases[] = {
        {F::Title, O::Contains, "outage", false, "Major OUTAGE today", true},
        {F::Title, O::Contains, "outage", true, "Major OUTAGE today", false},
        // Unicode folding, full: "ß" folds to "ss", "Ä" to "ä", Greek final sigma.
        {F::Title, O::Contains, "äpfel", false, "ÄPFEL im Angebot", true},
        {F::Title, O::Is, "STRASSE", false, "straße", true},
        {F::Title, O::Begins, "ΣΟΦΙΑ", false, "σοφια news", true},
        // Characters whose folding gives ASCII letters: the Kelvin sign, a ligature, "ẞ".
        {F::Title, O::Contains, "kelvin", false, "\u212Aelvin scale", true},
        {F::Title, O::Begins, "file", false, "\uFB01le found", true},
        {F::Title, O::Ends, "STRASS", false, "Hauptstra\u1E9E", true},
        {F::Title, O::Contains, "strasse", false, "Haupt stra e", false},
        {F::Title, O::NotContains, "sponsored", false, "Sponsored post", false},
        {F::Title, O::NotContains, "sponsored", false, "Plain post", true},
        {F::Title, O::Is, "plain post", false, "Plain post", true},
        {F::Title, O::Is, "plain", false, "Plain post", false},
        {F::Title, O::Ends, "POST", false, "Plain post", true},
        // The store's "%" form is read back as "%".
        {F::Title, O::Contains, "50%", false, "Save 50#1$; now", true},
        {F::Author, O::Begins, "bob", false, "x", true},
        {F::Link, O::Contains, "news.example.com", false, "x", true},
        {F::Category, O::Is, "science", false, "x", true},
        {F::Channel, O::Is, "daily % feed", false, "x", true},
        {F::Title, O::Regex, "^major\\s+outage", false, "Major OUTAGE today", true},
        {F::Title, O::Regex, "^major\\s+outage", true, "Major OUTAGE today", false},
        {F::Title, O::Regex, "ä+pfel", false, "ÄÄPFEL", true},
        {F::Age, O::OlderThan, "5", false, "x", true},   // 45000 is long ago
        {F::Age, O::OlderThan, "99999", false, "x", false},
    };
    for (const Case& c : cases) {
        const TRuleMatcher matcher(MakeRule({{c.field, c.op, c.value}}, {TRuleAction::Read}, false,
                                            c.matchCase));
        TRuleSubject subject(Item(c.title));
        EXPECT_EQ(matcher.Matches(subject, 46000), c.expected)
            << FieldName(c.field) << ' ' << OpName(c.op) << " \"" << c.value << "\" on \""
            << c.title << '"';
    }
}

TEST(RuleConditions, DescriptionIsTextWithoutMarkupWithTheFullerText) {
    // Builds a rule with one Description condition and reports whether it holds for the given
    // description and content.
    const auto matches = [](const char* value, const char* description, const char* content) {
        const TRuleMatcher matcher(MakeRule({{TRuleField::Description, TRuleOp::Contains, value}}));
        TRuleSubject subject(Item("t", description, content));
        return matcher.Matches(subject, 46000);
    };
    // Tags are removed and the words around them join, so "big" and "sale" meet across the <b>
    // element.
    EXPECT_TRUE(matches("big sale", "<p>A <b>big</b> sale</p>", ""));
    EXPECT_FALSE(matches("span", "<span class=\"x\">text</span>", "")); // markup is not text
    // Entities are decoded before comparison, so "&amp;" matches "&".
    EXPECT_TRUE(matches("a & b", "a &amp; b", ""));
    // When content is present, it is searched as well, so a phrase found only in the full text
    // matches.
    EXPECT_TRUE(matches("only in full", "summary", "<div>Only in <i>full</i> text</div>"));
}

// By default both conditions must hold; passing any = true lets one of them be enough.
TEST(RuleConditions, AllOrAny) {
    const std::vector<TRuleCondition> conditions = {
        {TRuleField::Title, TRuleOp::Contains, "alpha"},
        {TRuleField::Title, TRuleOp::Contains, "beta"}};
    TRuleSubject one(Item("alpha only"));
    TRuleSubject both(Item("alpha and beta"));
    EXPECT_FALSE(TRuleMatcher(MakeRule(conditions)).Matches(one, 46000));
    EXPECT_TRUE(TRuleMatcher(MakeRule(conditions)).Matches(both, 46000));
    EXPECT_TRUE(TRuleMatcher(MakeRule(conditions, {TRuleAction::Read}, true)).Matches(one, 46000));
}

TEST(RuleConditions, BadRulesAreRefusedWithTheirPlace) {
    // CheckRule returns an empty result for a valid rule and otherwise a problem that names the
    // condition and gives a message.
    const auto problem = [](TRule rule) { return CheckRule(rule); };
    auto bad = problem(MakeRule({{TRuleField::Title, TRuleOp::Contains, "ok"},
                                 {TRuleField::Title, TRuleOp::Regex, "a(b"}}));
    ASSERT_TRUE(bad);
    // The condition index is zero-based, so 1 is the second condition, the bad pattern.
    EXPECT_EQ(bad->condition, 1);
    EXPECT_NE(bad->message.find("position 3"), std::string::npos) << bad->message;
    // In order, these are refused: a text operator on Age, a non-numeric age, OlderThan on a text
    // field, an empty value, an overlong pattern, no conditions, no actions, and no scope while
    // AllChannels is false.
    EXPECT_TRUE(problem(MakeRule({{TRuleField::Age, TRuleOp::Contains, "3"}})));
    EXPECT_TRUE(problem(MakeRule({{TRuleField::Age, TRuleOp::OlderThan, "three"}})));
    EXPECT_TRUE(problem(MakeRule({{TRuleField::Title, TRuleOp::OlderThan, "3"}})));
    EXPECT_TRUE(problem(MakeRule({{TRuleField::Title, TRuleOp::Contains, ""}})));
    EXPECT_TRUE(problem(MakeRule({{TRuleField::Title, TRuleOp::Regex, std::string(5000, 'a')}})));
    EXPECT_TRUE(problem(MakeRule({}, {TRuleAction::Read})));
    EXPECT_TRUE(problem(MakeRule({{TRuleField::Title, TRuleOp::Contains, "x"}}, {})));
    TRule nowhere = MakeRule({{TRuleField::Title, TRuleOp::Contains, "x"}});
    nowhere.AllChannels = false;
    EXPECT_TRUE(problem(nowhere));
    // A numeric age with OlderThan is a valid rule, with the default action and scope.
    EXPECT_FALSE(problem(MakeRule({{TRuleField::Age, TRuleOp::OlderThan, "30"}})));
}

TEST(RuleSets, OrderStopRunawayPatternAndScopes) {
    // A runaway pattern hits its limit: that rule is skipped for the item, the others run.
    TRule runaway = MakeRule({{TRuleField::Title, TRuleOp::Regex, "^(a+)+$"}}, {TRuleAction::Hide});
    TRule red = MakeRule({{TRuleField::Title, TRuleOp::Contains, "a"}},
                         {TRuleAction::LabelRed, TRuleAction::Stop});
    TRule blue = MakeRule({{TRuleField::Title, TRuleOp::Contains, "a"}},
                          {TRuleAction::LabelBlue, TRuleAction::Star});
    // Folder 5 holds folder 6, which holds channel 60; channel 70 is elsewhere.
    TChannelFolders folders;
    // Folders are listed as {id, parent} with 0 as the top, and channels as {id, folder}.
    folders.folders = {{5, 0}, {6, 5}, {7, 0}};
    folders.channels = {{50, 5}, {60, 6}, {70, 7}};
    TRule scoped = MakeRule({{TRuleField::Title, TRuleOp::Contains, "a"}}, {TRuleAction::Read});
    scoped.AllChannels = false;
    // A 'G' entry names a folder, and it covers channels in that folder's subfolders as well.
    scoped.Scope = {{'G', 5}};

    // Forty "a" letters and a final "b" make the nested pattern fail only after a huge amount of
    // backtracking, so the match reaches its limit.
    const std::string title = std::string(40, 'a') + "b";
    {
        const TRuleSet set({runaway, red, blue}, folders);
        TRuleSubject subject(Item(title));
        const TRuleOutcome outcome = set.Evaluate(60, subject, 46000);
        // skipped counts the one rule dropped for this item, and its Hide is not applied.
        EXPECT_EQ(outcome.skipped, 1);
        EXPECT_FALSE(outcome.hide);
        EXPECT_EQ(outcome.label, 'R'); // red said stop: blue never ran
        EXPECT_FALSE(outcome.star);
    }
    {
        const TRuleSet set({blue, red}, folders); // the other order: blue, then red wins the label
        TRuleSubject subject(Item("a"));
        const TRuleOutcome outcome = set.Evaluate(60, subject, 46000);
        // A later rule's label replaces an earlier one's, while blue's Star still stays in the
        // outcome.
        EXPECT_EQ(outcome.label, 'R');
        EXPECT_TRUE(outcome.star);
    }
    const TRuleSet scopedSet({scoped}, folders);
    // Channel 50 sits directly in folder 5; channel 70 is in folder 7, outside the scope.
    EXPECT_TRUE(scopedSet.CoversAny(50));
    EXPECT_TRUE(scopedSet.CoversAny(60)); // below a subfolder
    EXPECT_FALSE(scopedSet.CoversAny(70));
}

class RuleStore : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-rules-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern + "/";
        dm_ = std::make_unique<TDataModule>(home_);
        // Folder 6 is inside 5 and holds channel 1; channel 2 is at the top level; channel 3 is in
        // group 9, which is later tied to an account.
        DB().SQLExec("insert into channelGroup(Group_id,parent_id,title,kind,link) values"
                     "(5,0,'News',0,''),(6,5,'Sci/Tech',0,''),(9,0,'Acct',16,'')");
        DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No) values"
                     "(1,6,'Feed One','http://example.com/one',14,1),"
                     "(2,0,'Feed Two','http://example.com/two',14,2),"
                     "(3,9,'Acct Feed','http://example.com/acct',14,3)");
    }
    void TearDown() override {
        // The data module is released before its folder is deleted.
        dm_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    TliteDB& DB() { return dm_->DB(); }
    std::int64_t News(std::int64_t channel, const std::string& title,
                      const std::string& description = "") {
        DB().SQLExec("insert into News(Channel_id,title,link,description,pubtime,downtime) "
                     "values(?,?,'http://example.com/x',?,45000,45000)",
                     {channel, QuoteSQL(title, false), QuoteSQL(description, false)});
        return DB().LastInsertRowId();
    }
    // Gives ifread and mark joined, plus "*" when the item is starred, or "gone" when the row no
    // longer exists. For example, "NN" is untouched and "YB*" is read, labelled blue and starred.
    std::string State(std::int64_t id) {
        return DB().SQLValue("select ifread||mark from News where New_id=?", {id}, "gone") +
               (DB().SQLValueInt("select count(*) from starred where New_id=?", {id}, 0) ? "*" : "");
    }

    std::string home_;
    std::unique_ptr<TDataModule> dm_;
};

TEST_F(RuleStore, TablesKeepOrderAndPartsAndJsonTravels) {
    // This rule sets every stored part: two conditions, two actions, any-match, matching case, and
    // a scope with both a folder and a channel.
    TRule first = MakeRule({{TRuleField::Title, TRuleOp::Regex, "x|y"},
                            {TRuleField::Age, TRuleOp::OlderThan, "3"}},
                           {TRuleAction::Star, TRuleAction::Stop}, true, true);
    first.Name = "First";
    first.AllChannels = false;
    first.Scope = {{'G', 6}, {'C', 2}};
    TRule second = MakeRule({{TRuleField::Author, TRuleOp::Is, "bob"}});
    second.Name = "Second";
    AddRule(DB(), first);
    AddRule(DB(), second);
    // Moving up succeeds once, putting Second before First; the next move reports false because
    // Second is already first.
    EXPECT_TRUE(MoveRule(DB(), second.ID, true));
    EXPECT_FALSE(MoveRule(DB(), second.ID, true)); // first already
    std::vector<TRule> rules = LoadRules(DB());
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].Name, "Second");
    EXPECT_EQ(rules[1].Scope, first.Scope);
    EXPECT_EQ(rules[1].Conditions, first.Conditions);
    EXPECT_EQ(rules[1].Actions, first.Actions);
    EXPECT_TRUE(rules[1].MatchAny && rules[1].MatchCase);

    // Scopes travel as addresses and folder paths ("/" in a title escaped) and come back
    // as this store's ids; nothing of another store's ids is written.
    const std::string json = ExportRulesJson(DB(), rules);
    // The folder is written as its path of titles, so "Sci/Tech" inside "News" appears with its
    // "/" escaped.
    EXPECT_NE(json.find("News/Sci%2FTech"), std::string::npos) << json;
    EXPECT_NE(json.find("http://example.com/two"), std::string::npos);
    for (const TRule& rule : rules)
        DeleteRule(DB(), rule.ID);
    // Deleting the rules also removes their condition rows.
    EXPECT_EQ(DB().SQLValueInt("select count(*) from rule_condition", {}, -1), 0);
    const TRuleImportResult imported = ImportRulesJson(DB(), json);
    EXPECT_EQ(imported.imported, 2);
    EXPECT_TRUE(imported.warnings.empty());
    rules = LoadRules(DB());
    ASSERT_EQ(rules.size(), 2u);
    // The file keeps channels apart from folders, so the order of the scope may change.
    const std::vector<TRuleScopeEntry> expected = {{'C', 2}, {'G', 6}};
    EXPECT_EQ(rules[1].Scope, expected);

    // A place this store lacks is a warning; a rule left with none comes in disabled. A bad
    // rule refuses the whole file.
    const TRuleImportResult partial = ImportRulesJson(
        DB(), R"({"rules":[{"name":"Elsewhere","channels":["http://nowhere.example/"],
                  "conditions":[{"field":"title","op":"contains","value":"a"}],
                  "actions":["read"]}]})");
    // Two warnings come back, and the rule is still imported last in order, disabled.
    EXPECT_EQ(partial.warnings.size(), 2u);
    EXPECT_FALSE(LoadRules(DB()).back().Enabled);
    // An invalid pattern throws Error, and the file's other rules are not kept.
    EXPECT_THROW(ImportRulesJson(DB(), R"({"rules":[{"name":"Bad","conditions":[{"field":"title",
                 "op":"regex","value":"(("}],"actions":["read"]}]})"),
                 Error);
    // Malformed JSON throws as well.
    EXPECT_THROW(ImportRulesJson(DB(), "[1,2"), Error);
    // Three rules remain: the two re-imported ones and Elsewhere, since neither failed import
    // added anything.
    EXPECT_EQ(LoadRules(DB()).size(), 3u);
}

TEST_F(RuleStore, ArrivingRowsAreStoredWithTheirMarksAndDeletedOnesStayKnown) {
    TRule rule = MakeRule({{TRuleField::Title, TRuleOp::Contains, "spam"}}, {TRuleAction::Delete});
    TRule read = MakeRule({{TRuleField::Title, TRuleOp::Begins, "sponsored"}},
                          {TRuleAction::Read, TRuleAction::LabelGreen, TRuleAction::Star,
                           TRuleAction::Notify});
    read.Name = "Ads";
    TRule hide = MakeRule({{TRuleField::Title, TRuleOp::Contains, "hidden"}}, {TRuleAction::Hide});
    // Folders are read from the store, so the rules' scopes resolve against the fixture's groups.
    const TRuleSet set({rule, read, hide}, TChannelFolders::Read(DB()));
    std::vector<TNewsRow> rows;
    for (const char* title : {"Spam offer", "Sponsored thing", "hidden one", "plain"})
        rows.push_back(MakeNewsRow(TItemIdentity::Of(title, "").titleKey, "", "", "", "", "", "",
                                   45000));
    // Apply marks the rows for channel 2 before they reach the store.
    set.Apply(2, "Feed Two", rows);
    const TStoreItemsResult result =
        TNewsStore(DB()).StoreItems(2, rows, 45001, 100, 0, {});
    // Four rows arrive and three are stored, because the row the Delete rule caught is dropped.
    EXPECT_EQ(result.stored, 3);
    EXPECT_TRUE(result.countsMarked);
    EXPECT_TRUE(result.labelsMarked);
    // Only the Ads rule has Notify, so it gives the one notice, under its name.
    ASSERT_EQ(result.notices.size(), 1u);
    EXPECT_EQ(result.notices[0].rule, "Ads");
    EXPECT_EQ(DB().SQLValueInt("select count(*) from News where title='Spam offer'", {}, -1), 0);
    // "Y" is read and "G" is the green label.
    EXPECT_EQ(DB().SQLValue("select ifread||mark from News where title='Sponsored thing'", {}, ""),
              "YG");
    EXPECT_EQ(DB().SQLValue("select mark from News where title='hidden one'", {}, ""), "H");
    const TChannelCounts counts = TNewsStore(DB()).CountChannel(2);
    // Three rows are stored but the total is 2, so the hidden row is not counted; the one read row
    // is the sponsored one.
    EXPECT_EQ(counts.total, 2);
    EXPECT_EQ(counts.readCount, 1);
    // The next update knows the deleted item, in either way of asking, whatever its case.
    TKnownItems known(DB(), 2);
    EXPECT_TRUE(known.Contains("SPAM OFFER"));
    EXPECT_TRUE(TKnownItems(DB(), 2).All().Contains("Spam offer"));
    // Known items are kept per channel, so channel 1 does not know channel 2's deleted title.
    EXPECT_FALSE(TKnownItems(DB(), 1).Contains("Spam offer"));
    // Stored again as the feed lists it once more: nothing comes back.
    std::vector<TNewsRow> again = {
        MakeNewsRow("Spam offer", "", "", "", "", "", "", 45000)};
    EXPECT_EQ(TNewsStore(DB()).StoreItems(2, again, 45002, 100, 0, {}).stored, 0);
}

TEST_F(RuleStore, RunOnStoredItemsTestsAndActsPerChannel) {
    const std::int64_t ad = News(1, "Sponsored: buy", "<p>ad</p>");
    const std::int64_t plain = News(1, "Plain story");
    const std::int64_t other = News(2, "Sponsored elsewhere");
    const std::int64_t spam = News(2, "Spam");
    const std::int64_t accountSpam = News(3, "Spam of the account");
    // The account is tied to group 9, the folder holding channel 3, and its item links accountSpam
    // to remote id 77.
    DB().SQLExec("insert into account(Group_id,kind,url,user) values(9,'greader','http://s','u')");
    DB().SQLExec("insert into account_item(New_id,account_id,remote_id) values(?,9,77)",
                 {accountSpam});

    TRule ads = MakeRule({{TRuleField::Title, TRuleOp::Begins, "sponsored"}},
                         {TRuleAction::Read, TRuleAction::LabelBlue, TRuleAction::Star});
    ads.AllChannels = false;
    ads.Scope = {{'G', 5}}; // channel 1 only, by its folder's folder
    // Testing lists matches without acting on them. "Sponsored elsewhere" is in channel 2, outside
    // the scope, so only the ad is listed.
    const std::vector<TRuleMatchItem> tested = TestRule(DB(), ads);
    ASSERT_EQ(tested.size(), 1u);
    EXPECT_EQ(tested[0].newsId, ad);
    EXPECT_EQ(State(ad), "NN"); // Test changes nothing

    TRule spamRule = MakeRule({{TRuleField::Title, TRuleOp::Begins, "spam"}}, {TRuleAction::Delete});
    int calls = 0;
    // The callback's arguments are not used here; returning true lets the run go on to the next
    // channel.
    const TRuleRunResult result = RunRules(DB(), {ads, spamRule}, [&](int, int) {
        ++calls;
        return true;
    });
    EXPECT_EQ(calls, 3); // one call per channel covered
    // Three items match: the ad, the plain spam item, and the account's spam item.
    EXPECT_EQ(result.matched, 3);
    EXPECT_EQ(State(ad), "YB*");
    EXPECT_EQ(State(plain), "NN");
    // This item is outside the ads rule's scope and does not begin with "spam".
    EXPECT_EQ(State(other), "NN");
    // The Delete action removed the row.
    EXPECT_EQ(State(spam), "gone");
    // An article fetched from the web page later is part of the description for stored items.
    DB().SQLExec("insert into news_fulltext(New_id,title,byline,site,html,text) "
                 "values(?,'','','','<p>Fetched words</p>','Fetched words about a giveaway')",
                 {plain});
    const TRule giveaway =
        MakeRule({{TRuleField::Description, TRuleOp::Contains, "GIVEAWAY"}}, {TRuleAction::Read});
    // The match ignores case and finds "giveaway" only in the fetched article's text.
    ASSERT_EQ(TestRule(DB(), giveaway).size(), 1u);
    EXPECT_EQ(TestRule(DB(), giveaway)[0].newsId, plain);
    // An item deleted by a run on stored items is known to later updates, like one deleted on
    // arrival.
    EXPECT_TRUE(TKnownItems(DB(), 2).Contains("Spam"));
    // The service keeps an account's item: hidden here, its read mark queued for the service.
    EXPECT_EQ(State(accountSpam), "YH");
    // A pending row for remote id 77 carries the read flag 'r' with value 1.
    EXPECT_EQ(DB().SQLValueInt("select value from sync_pending where remote_id=77 and flag='r'",
                               {}, -1),
              1);

    // Stop after the first channel: what was done stays, the rest is left.
    const std::int64_t late = News(2, "Sponsored late");
    TRule everywhere = ads;
    everywhere.AllChannels = true;
    // The callback returns false after the first channel, so the run stops there and reports one
    // channel done.
    const TRuleRunResult stopped = RunRules(DB(), {everywhere}, [](int, int) { return false; });
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(stopped.channels, 1);
    // The new item in channel 2 keeps its untouched state.
    EXPECT_EQ(State(late), "NN");
}

} // namespace
} // namespace tw
