// Text conventions of the store: percent signs, quotes, doubled characters.
#include "store/quote_sql.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

// The stored form puts the four characters "#1$;" in place of each percent sign, and single quotes
// are doubled only when the second argument is true, so "Joe's" becomes "Joe''s" with true and
// stays "Joe's" with false.
TEST(QuoteSQLTest, ReplacesPercentAndDoublesQuotesOnlyWhenAsked) {
    EXPECT_EQ(QuoteSQL("50% off at Joe's", true), "50#1$; off at Joe''s");
    EXPECT_EQ(QuoteSQL("50% off at Joe's", false), "50#1$; off at Joe's");
    EXPECT_EQ(QuoteSQL("", true), "");
    EXPECT_EQ(QuoteSQL("%%", false), "#1$;#1$;");
    EXPECT_EQ(QuoteSQL("'%x'%", true), "''#1$;x''#1$;");
    EXPECT_EQ(QuoteSQL("no special characters", true), "no special characters");
}

// The round trip is checked only for inputs without "#1$;", because such text would come back with
// a percent sign in its place; a bare "#1$" without the semicolon stays literal, as the last
// assertion shows.
TEST(QuoteSQLTest, RestorePercentUndoesTheStoredForm) {
    for (const char* text : {"100%", "%a%b%", "no percent", "", "#1$", "#1$;literal", "'%'"}) {
        SCOPED_TRACE(text);
        const std::string stored = QuoteSQL(text, false);
        EXPECT_EQ(stored.find('%'), std::string::npos);
        if (std::string_view(text).find("#1$;") == std::string_view::npos) {
            EXPECT_EQ(RestorePercent(stored), text);
        }
    }
    EXPECT_EQ(RestorePercent("a#1$;#1$;b#1$"), "a%%b#1$");
}

// Every occurrence of the given character is doubled, e.g. "a;b;" with ';' gives "a;;b;;", while
// text without that character comes back unchanged.
TEST(QuoteSQLTest, DoubleChar) {
    EXPECT_EQ(DoubleChar("", '\''), "");
    EXPECT_EQ(DoubleChar("plain", '\''), "plain");
    EXPECT_EQ(DoubleChar("it's 'x'", '\''), "it''s ''x''");
    EXPECT_EQ(DoubleChar("a;b;", ';'), "a;;b;;");
}

} // namespace
} // namespace tw
