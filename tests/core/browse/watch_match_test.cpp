// The keyword rules of news watches as tables of cases: exclusions first, match all and
// any, whole words (ASCII and other scripts), letter case, and the stored keyword text.
#include "browse/watch_match.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tw {
namespace {

struct KeywordCase {
    const char* text;
    const char* keyword;
    bool caseSensitive;
    bool wholeWords;
    bool found;
};

TEST(WatchMatch, KeywordTests) {
    const KeywordCase cases[] = {
        // Whole words: separated by blanks, punctuation or an ideograph; never inside a word.
        {"the net.", "net", false, true, true},
        {"net", "net", false, true, true},
        {"网net中文", "net", false, true, true},
        {"network", "net", false, true, false},
        {"5net", "net", false, true, false},
        {"internet net", "net", false, true, true},
        {"New York times", "new york", false, true, true},
        {"New Yorker", "new york", false, true, false},
        // Case: Unicode folding, not only ASCII.
        {"ÄPFEL und Birnen", "äpfel", false, false, true},
        {"ÄPFEL und Birnen", "äpfel", true, false, false},
        {"Straße", "STRASSE", false, false, true},
        {"Ελληνικά ΝΕΑ", "νέα", false, true, false}, // accents differ: not the same word
        {"Ελληνικά ΝΈΑ", "νέα", false, true, true},
        {"Apple", "apple", true, false, false},
        {"Apple", "apple", false, false, true},
        {"café crème", "CAFÉ", false, true, true},
        {"cafés", "CAFÉ", false, true, false},
        // Chinese inside Chinese text, with and without whole words.
        {"今天的新闻很多", "新闻", false, false, true},
        {"今天的新闻很多", "新聞", false, false, false},
        // Keywords with wildcards and quotes are plain text.
        {"50%_off today", "50%_off", false, true, true},
        {"500 off", "50%", false, false, false},
        {"O'Brien said", "o'brien", false, false, true},
        {"", "x", false, false, false},
        {"x", "", false, false, false},
    };
    for (const KeywordCase& c : cases)
        EXPECT_EQ(ContainsKeyword(c.text, c.keyword, c.caseSensitive, c.wholeWords), c.found)
            << '"' << c.keyword << "\" in \"" << c.text << "\" case " << c.caseSensitive
            << " whole " << c.wholeWords;
}

struct MatchCase {
    std::vector<std::string> keywords;
    TWatchOptions options;
    const char* title;
    const char* description;
    bool matches;
};

TEST(WatchMatch, WatchRules) {
    const TWatchOptions both{.inTitle = true, .inDescription = true};
    const TWatchOptions all{.inTitle = true, .inDescription = true, .matchAll = true};
    const TWatchOptions titleOnly{.inTitle = true};
    const MatchCase cases[] = {
        // Match any: one keyword suffices, in either place.
        {{"rust", "linux"}, both, "Linux news", "", true},
        {{"rust", "linux"}, both, "News", "about rust", true},
        {{"rust", "linux"}, both, "News", "nothing", false},
        // Match all: every positive keyword, each in either place.
        {{"rust", "linux"}, all, "Rust on", "Linux", true},
        {{"rust", "linux"}, all, "Rust only", "", false},
        // Exclusion first: it wins over any positive keyword.
        {{"linux", "-windows"}, both, "Linux and Windows", "", false},
        {{"linux", "-windows"}, both, "Linux", "Windows", false},
        {{"linux", "-windows"}, both, "Linux alone", "", true},
        // Only exclusions: nothing matches.
        {{"-windows"}, both, "Linux", "", false},
        // Only the searched places count.
        {{"linux"}, titleOnly, "News", "linux", false},
        {{"-linux", "news"}, titleOnly, "News", "linux", true},
        // Never across the end of the title and the start of the description.
        {{"endstart"}, both, "the end", "start", false},
        {{"d s"}, both, "the end", "start", false},
        // No place searched: nothing matches.
        {{"linux"}, TWatchOptions{}, "linux", "linux", false},
        // A lone "-" excludes nothing.
        {{"-", "linux"}, both, "linux - yes", "", true},
    };
    for (const MatchCase& c : cases) {
        const TWatchMatcher matcher(c.keywords, c.options);
        EXPECT_EQ(matcher.Matches(c.title, c.description), c.matches)
            << c.keywords.front() << " / " << c.title << " / " << c.description;
    }
}

TEST(WatchMatch, KeywordTextRoundTrip) {
    const std::vector<std::string> keywords{"one", "two words", "-three"};
    EXPECT_EQ(JoinKeywords(keywords), "one\r\ntwo words\r\n-three\r\n");
    EXPECT_EQ(SplitKeywords(JoinKeywords(keywords)), keywords);
    EXPECT_EQ(SplitKeywords("a\nb\r\n\r\nc"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(SplitKeywords("").empty());
}

} // namespace
} // namespace tw
