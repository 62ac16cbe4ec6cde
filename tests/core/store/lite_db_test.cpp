// The SQL access layer: bound values, single-value reads, result sets, SQLOpen's list,
// errors, transactions and two connections on one file.
#include "store/lite_db.h"
#include "store/quote_sql.h"
#include "store_test_support.h"

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <thread>

namespace tw {
namespace {

// Format checks happen when compiling: "%s" (or any non-integer conversion) is rejected.
static_assert(detail::CountIntConversions("select * from news where Channel_id=%d") == 1);
static_assert(detail::CountIntConversions("limit %d offset %lld, 100%%") == 2);
// A string conversion makes the count -1, which is the rejecting value, whatever integer
// conversions the format also holds.
static_assert(detail::CountIntConversions("title='%s'") == -1);
static_assert(detail::CountIntConversions("time=%f") == -1);
// A trailing percent with no conversion letter after it is rejected the same way.
static_assert(detail::CountIntConversions("dangling %") == -1);

class LiteDBTest : public testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        db.SetDefaultDir(Folder());
        db.SetDatabase("test");
        db.SetDefaultExt(".db");
        // Setting folder, name and extension before the first statement gives the file path
        // Folder() + "test.db", as the next test checks. Column n has no declared type, so its
        // values keep the type they were written with, while title, body and when_ carry declared
        // types.
        db.SQLExec("create table t (id INTEGER PRIMARY KEY, title varchar(50), body BLOB, "
                   "n, when_ FLOAT)");
    }
    TliteDB db;
};

TEST_F(LiteDBTest, ConnectsInWalModeWithTheDefaultExtension) {
    EXPECT_EQ(db.FilePath(), Folder() + "test.db");
    EXPECT_TRUE(std::filesystem::exists(Folder() + "test.db"));
    EXPECT_EQ(db.SQLValue("PRAGMA journal_mode", {}, ""), "wal");
    EXPECT_EQ(db.SQLValue("PRAGMA synchronous", {}, ""), "1"); // NORMAL
}

TEST_F(LiteDBTest, SingleValueReads) {
    // A NULL aggregate gives back the default, here "0.90", rather than an empty text, just as a
    // missing row does on the next line.
    EXPECT_EQ(db.SQLValue("select max(id) from t", {}, "0.90"), "0.90");           // NULL
    EXPECT_EQ(db.SQLValue("select title from t where id=?", {5}, "none"), "none"); // no row
    EXPECT_EQ(db.SQLValueInt("select max(id) from t", {}, -1), -1);
    for (int i = 1; i <= 12; ++i)
        db.SQLExec("insert into t (id, title) values (?, ?)", {i, "x"});
    EXPECT_EQ(db.SQLValue("select count(*) from t", {}, "0"), "12");
    EXPECT_EQ(db.SQLValueInt("select max(id) from t", {}, -1), 12);
    // The format comes first, then the default "?", then the argument: "%d" with 3 selects id=3.
    EXPECT_EQ(db.SQLValueFmt("select title from t where id=%d", "?", 3), "x");
    // Only the first row counts.
    EXPECT_EQ(db.SQLValue("select id from t order by id desc", {}, ""), "12");
}

TEST_F(LiteDBTest, BoundTextIsStoredLiterally) {
    // The text holds a percent sign, a quote, a semicolon and a comment marker, so any of them
    // reaching the statement as SQL would show.
    const std::string hostile = "50% off'); drop table t; --";
    db.SQLExec("insert into t (id, title) values (?, ?)", {1, QuoteSQL(hostile, false)});
    const std::string stored = db.SQLValue("select title from t where id=1", {}, "");
    // The store keeps a percent sign as "#1$;" and a quote as one quote.
    EXPECT_EQ(stored, "50#1$; off'); drop table t; --");
    EXPECT_EQ(RestorePercent(stored), hostile);
    // A lookup finds the row only when its value is quoted the same way as the stored one.
    EXPECT_EQ(db.SQLValue("select count(*) from t where title=?", {QuoteSQL(hostile, false)}, ""),
              "1");
}

TEST_F(LiteDBTest, BorrowedTextIsBoundAsTextWithoutACopy) {
    const std::string title = "kept where it is";
    // The view refers to title, which must stay alive until SQLExec returns.
    db.SQLExec("insert into t (id, title) values (?, ?)", {1, SQLBorrowed(title)});
    // An empty view is empty text, not NULL.
    db.SQLExec("insert into t (id, title) values (?, ?)", {2, SQLBorrowed(std::string_view())});
    EXPECT_EQ(db.SQLValue("select title from t where id=1", {}, ""), title);
    EXPECT_EQ(db.SQLValue("select typeof(title) || length(title) from t where id=2", {}, ""),
              "text0");
}

TEST_F(LiteDBTest, StoredTimesReadBackAsTheNumberWritten) {
    struct Case {
        TDateTime written;
        const char* text; // what SQLValue gives
    };
    const Case cases[] = {
        {46000.5, "46000.5"},
        {46000.12, "46000.12"}, // rounded by an older version: read as it is
        // 10:00 on 2024-01-15: more digits than SQLite's own text of a number keeps.
        {45306.0 + 10.0 / 24, "45306.416666666664"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        db.SQLExec("delete from t");
        db.SQLExec("insert into t (id, when_) values (1, ?)", {SQLTime(c.written)});
        EXPECT_EQ(db.SQLValue("select when_ from t", {}, ""), c.text);
        const double read = db.SQLQuery("select when_ from t")->Row(0)->AsFloat(0);
        // Exact equality, not EXPECT_DOUBLE_EQ: the round trip must give back the very same
        // double.
        EXPECT_EQ(read, c.written);
        // A time read back finds its row again.
        EXPECT_EQ(db.SQLValue("select count(*) from t where when_=?", {SQLTime(read)}, ""), "1");
    }
}

// Streamed rows read as a result set reads them: texts as stored, numbers only from a text
// that is wholly a number, NULL as empty and 0.
TEST_F(LiteDBTest, StreamedRowsReadAsTheResultSetReadsThem) {
    // Each value goes into both the varchar title and the FLOAT when_ column. The FLOAT column
    // turns "46000.25" into a number but keeps "12abc" as text. The default SQLParam is NULL.
    const SQLParam values[] = {
        SQLTime(45306.0 + 10.0 / 24), SQLParam("46000.25"), SQLParam("12abc"),
        SQLParam(std::int64_t{7}),    SQLParam(""),         SQLParam()};
    for (const SQLParam& value : values) {
        db.SQLExec("delete from t");
        db.SQLExec("insert into t (id, title, when_) values (1, ?, ?)", {value, value});
        const auto rows = db.SQLQuery("select title, when_ from t");
        const TRowData& stored = *rows->Row(0);
        int seen = 0;
        const int count =
            db.SQLForEachRow("select title, when_ from t", {}, [&](const TRowView& row) {
                ++seen;
                EXPECT_EQ(row.Text(0), stored.Text(0));
                EXPECT_EQ(row.AsFloat(0), stored.AsFloat(0));
                EXPECT_EQ(row.AsFloat(1), stored.AsFloat(1));
            });
        EXPECT_EQ(seen, 1);
        EXPECT_EQ(count, 1);
    }
}

TEST_F(LiteDBTest, QueryWithoutRows) {
    const auto result = db.SQLQuery("select id, title from t");
    EXPECT_EQ(result->ColumnCount(), 0);
    EXPECT_EQ(result->RecordCount(), 0);
    // Eof is false until First is called; only then does an empty set report Eof and Bof, so loops
    // must begin with First.
    EXPECT_FALSE(result->Eof());
    result->First();
    EXPECT_TRUE(result->Eof());
    EXPECT_TRUE(result->Bof());
    EXPECT_EQ(result->Current(), nullptr);
}

TEST_F(LiteDBTest, QueryReadsEveryRowAndColumn) {
    db.SQLExec("insert into t values (1, 'first', x'00ff00', 5, 1.25)");
    db.SQLExec("insert into t values (2, 'second', 'text body', '007', NULL)");
    db.SQLExec("insert into t values (3, NULL, NULL, 'abc', 2)");
    const auto result = db.SQLQuery("select id, title, body, n, when_ from t order by id");
    ASSERT_EQ(result->RecordCount(), 3);
    ASSERT_EQ(result->ColumnCount(), 5);
    // Column types are taken from the first row. The 5 in n types column 3 as ctInteger, although
    // later rows hold '007' and 'abc'.
    EXPECT_EQ(result->ColumnType(0), ctInteger);
    EXPECT_EQ(result->ColumnType(1), ctText);
    EXPECT_EQ(result->ColumnType(2), ctBlob);
    EXPECT_EQ(result->ColumnType(3), ctInteger);
    EXPECT_EQ(result->ColumnType(4), ctFloat);

    std::vector<std::string> titles;
    for (result->First(); !result->Eof(); result->Next())
        titles.push_back(result->Current()->Value(1));
    EXPECT_EQ(titles, (std::vector<std::string>{"first", "second", ""}));
    // Once the loop ends, the index stays on the last row, 2, rather than moving past it.
    EXPECT_EQ(result->CurrentIndex(), 2);

    const TRowData& first = *result->Row(0);
    // A blob keeps its bytes and the columns after it stay where they belong.
    EXPECT_EQ(first.Text(2), std::string_view("\0\xff\0", 3));
    EXPECT_EQ(first.ColumnLength(2), 3);
    // Columns are packed one after another: "1" (1 byte), "first" (5) and the 3-byte blob put
    // column 3 at offset 9.
    EXPECT_EQ(first.Offset(3), 1 + 5 + 3);
    EXPECT_EQ(first.Value(3), "5");
    EXPECT_EQ(first.Value(4), "1.25");
    EXPECT_DOUBLE_EQ(first.AsFloat(4), 1.25);
    // An integer-typed column reads numbers without leading zeros; other text stays as is.
    EXPECT_EQ(result->Row(1)->Value(3), "7");
    EXPECT_EQ(result->Row(1)->Text(3), "007");
    EXPECT_EQ(result->Row(2)->Value(3), "abc");
    EXPECT_EQ(result->Row(1)->AsInteger(0), 2);
    // An index past either end gives nullptr, not an error.
    EXPECT_EQ(result->Row(3), nullptr);
    EXPECT_EQ(result->Row(-1), nullptr);

    result->Last();
    EXPECT_EQ(result->Current()->Value(0), "3");
}

TEST_F(LiteDBTest, FirstRowNullTypesTheColumnNull) {
    db.SQLExec("insert into t (id, title) values (1, NULL), (2, 'later')");
    const auto result = db.SQLQuery("select title from t order by id");
    // A NULL in the first row types the whole column ctNull, yet later text still reads back as
    // written.
    EXPECT_EQ(result->ColumnType(0), ctNull);
    EXPECT_EQ(result->Row(0)->Value(0), "");
    EXPECT_EQ(result->Row(1)->Value(0), "later");
}

TEST_F(LiteDBTest, LongValuesAreHeldWhole) {
    // 3 MiB, that is 3,145,728 bytes, in a single value.
    const std::string body(3 * 1024 * 1024, 'z');
    db.SQLExec("insert into t (id, title, body) values (1, 'big', ?)", {body});
    const auto result = db.SQLQuery("select body, title from t");
    EXPECT_EQ(result->Row(0)->Text(0).size(), body.size());
    EXPECT_EQ(result->Row(0)->Value(1), "big");
    // SQLBlob returns the same full length as the result set.
    EXPECT_EQ(db.SQLBlob("select body from t").size(), body.size());
}

TEST_F(LiteDBTest, BlobReadsRawBytes) {
    db.SQLExec("insert into t (id, body) values (1, x'410042')");
    EXPECT_EQ(db.SQLBlob("select body from t where id=1"), std::string("A\0B", 3));
    // With no matching row the result is an empty string.
    EXPECT_EQ(db.SQLBlob("select body from t where id=2"), "");
}

TEST_F(LiteDBTest, OpenGivesSortedUniqueListIgnoringCase) {
    db.SQLExec("insert into t (id, title, n) values (1, 'Beta', 7), (2, 'alpha', 7), "
               "(3, 'BETA', 7), (4, NULL, 8)");
    // The 7 fills "%d", so the NULL row with n=8 is left out. 'Beta' and 'BETA' match when case is
    // ignored, so only one of them stays.
    const TSortedTextList titles = db.SQLOpenFmt("select title from t where n =%d", 7);
    ASSERT_EQ(titles.Count(), 2);
    EXPECT_EQ(titles[0], "alpha");
    EXPECT_EQ(titles[1], "Beta"); // the first one read is kept
    EXPECT_TRUE(titles.Contains("bEtA"));
    EXPECT_EQ(titles.IndexOf("ALPHA"), 0);
    EXPECT_EQ(titles.IndexOf("gamma"), -1);
    // A NULL read into the list becomes an empty entry.
    EXPECT_EQ(db.SQLOpen("select title from t where n=8")[0], "");
}

TEST_F(LiteDBTest, OpenWithSeveralColumnsReportsAndAbortsQuietly) {
    // The recorder holds on to every message shown while it lives, so the test can check the exact
    // text.
    testing::RecordingMessages messages;
    db.SQLExec("insert into t (id, title) values (1, 'a')");
    // SQLOpen shows its message and then throws SilentAbort instead of returning only the first
    // column.
    EXPECT_THROW(db.SQLOpen("select id, title from t"), SilentAbort);
    EXPECT_EQ(messages.shown,
              std::vector<std::string>{"function SQLOpen:TStrings,only return first column!"});
}

TEST_F(LiteDBTest, EngineErrorsReachTheCaller) {
    try {
        db.SQLQuery("select * from missing_table");
        FAIL() << "no error";
    } catch (const DatabaseError& error) {
        EXPECT_NE(std::string(error.what()).find("missing_table"), std::string::npos);
        // Code() carries the engine's result code.
        EXPECT_EQ(error.Code(), SQLITE_ERROR);
    }
    db.SQLExec("insert into t (id, title) values (1, 'a')");
    // A constraint failure is an error too, not a silent end.
    EXPECT_THROW(db.SQLExec("insert into t (id, title) values (1, 'b')"), DatabaseError);
    // Values must match the statement's placeholders.
    EXPECT_THROW(db.SQLExec("insert into t (id, title) values (?, ?)", {2}), DatabaseError);
    // With values to bind, text holding a second statement is rejected rather than run.
    EXPECT_THROW(db.SQLExec("delete from t where id=?; delete from t", {1}), DatabaseError);
    // SQLDataSet gives nullptr on bad SQL where SQLQuery throws; it still takes bound values.
    EXPECT_EQ(db.SQLDataSet("select nonsense from"), nullptr);
    ASSERT_NE(db.SQLDataSet("select id from t"), nullptr);
    EXPECT_EQ(db.SQLDataSet("select id from t where id=?", {1})->RecordCount(), 1);
}

TEST_F(LiteDBTest, ExecRunsScriptsAndCountsChanges) {
    // The count adds up over the script: 1 + 1 inserts plus 2 updated rows makes 4.
    EXPECT_EQ(db.SQLExec("insert into t (id) values (1); insert into t (id) values (2);\n"
                         "update t set n=1"),
              4);
    EXPECT_EQ(db.SQLExecFmt("delete from t where id=%d", 2), 1);
    EXPECT_EQ(db.SQLExec("delete from t where id=?", {99}), 0);
    EXPECT_EQ(db.SQLQueryFmt("select id from t where n=%d", 1)->RecordCount(), 1);
}

TEST_F(LiteDBTest, ChangeCountsLeaveOutWhatTriggersChanged) {
    // Each delete on t makes the trigger insert two rows into log.
    db.SQLExec("create table log (id); create trigger t_log after delete on t begin insert "
               "into log values (old.id); insert into log values (old.id); end");
    db.SQLExec("insert into t (id) values (1), (2), (3)");
    // The trigger's two inserts are not counted: only the one deleted row is.
    EXPECT_EQ(db.SQLExec("delete from t where id=?", {1}), 1);
    // The count adds up over the script's statements: the delete's 1 plus the select's 0.
    EXPECT_EQ(db.SQLExec("delete from t where id=2; select count(*) from log;"), 1);
    // A statement that changes nothing counts 0, whatever the one before it changed.
    EXPECT_EQ(db.SQLExec("select count(*) from t where id>?", {0}), 0);
    EXPECT_EQ(db.SQLExec("create table other (id)"), 0);
    // Four log rows, two for each deleted id, show that the triggers did run.
    EXPECT_EQ(db.SQLValueInt("select count(*) from log", {}, -1), 4);
}

TEST_F(LiteDBTest, TransactionRollsBackWhenLeftWithoutCommit) {
    try {
        // Leaving the scope through the exception without Commit rolls back the insert.
        TTransaction transaction(db);
        db.SQLExec("insert into t (id) values (1)");
        throw std::runtime_error("failure in the middle");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(db.SQLValue("select count(*) from t", {}, ""), "0");
    {
        TTransaction transaction(db);
        db.SQLExec("insert into t (id) values (1)");
        // Only Commit keeps the insert when the transaction goes out of scope.
        transaction.Commit();
    }
    EXPECT_EQ(db.SQLValue("select count(*) from t", {}, ""), "1");
}

TEST_F(LiteDBTest, ReaderSeesCommittedStateWhileAnotherConnectionWrites) {
    db.SQLExec("insert into t (id) values (1)");
    // Clone opens a second connection to the same file.
    const auto writer = db.Clone();
    ASSERT_TRUE(writer->Connected());
    writer->StartTransaction();
    writer->SQLExec("insert into t (id) values (2)");
    // The reader is not blocked and sees the last committed state.
    EXPECT_EQ(db.SQLValue("select count(*) from t", {}, ""), "1");
    writer->Commit();
    EXPECT_EQ(db.SQLValue("select count(*) from t", {}, ""), "2");
}

TEST_F(LiteDBTest, SecondWriterWaitsForTheFirstWithinTheBusyTimeout) {
    const auto first = db.Clone();
    const auto second = db.Clone();
    first->StartTransaction();
    first->SQLExec("insert into t (id) values (1)");

    // A short wait runs out and reports the busy store.
    second->SetBusyTimeout(50);
    try {
        second->SQLExec("insert into t (id) values (2)");
        FAIL() << "no error";
    } catch (const DatabaseError& error) {
        // Masking with 0xff keeps SQLite's primary result code and drops the extended bits above
        // it.
        EXPECT_EQ(error.Code() & 0xff, SQLITE_BUSY);
    }

    // A longer wait ends when the first writer commits.
    second->SetBusyTimeout(10000);
    // The commit comes after about 100 ms, well within the 10000 ms the second writer waits.
    std::thread committer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        first->Commit();
    });
    EXPECT_NO_THROW(second->SQLExec("insert into t (id) values (2)"));
    committer.join();
    // The original connection sees the rows from both clones.
    EXPECT_EQ(db.SQLValue("select count(*) from t", {}, ""), "2");
}

TEST_F(LiteDBTest, CloneFailurePassesTheError) {
    TliteDB broken;
    // The folder does not exist, so no file can be opened there.
    broken.SetDefaultDir(Folder() + "no/such/folder/");
    broken.SetDatabase("x.db");
    // Clone passes on the failure to open as a DatabaseError.
    EXPECT_THROW(broken.Clone(), DatabaseError);
    EXPECT_THROW(broken.SQLExec("select 1"), DatabaseError);
    // After the failures the connection stays unconnected.
    EXPECT_FALSE(broken.Connected());
}

} // namespace
} // namespace tw
