// TSortedTextList: the titles already stored, found again whatever the letter case.
#include "store/sorted_text_list.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(SortedTextListTest, TextsDifferingOnlyInLetterCaseAreOneEntry) {
    struct Case {
        const char* stored;
        const char* asked;
        bool found;
    };
    const Case cases[] = {
        {"Ärger im Büro", "ÄRGER IM BÜRO", true},
        {"Ärger im Büro", "ärger im büro", true},
        {"Straße", "STRASSE", true},  // full folding: one letter becomes two
        {"ΣΊΣΥΦΟΣ", "σίσυφος", true}, // the final small sigma folds like any other
        {"Daily Notes", "DAILY notes", true},
        {"Ärger", "Arger", false},           // an accent is not a letter case
        {"\xFF title", "\xFE title", false}, // not UTF-8: only ASCII letters fold
        {"\xFF Title", "\xFF TITLE", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " / " + c.asked);
        TSortedTextList list;
        list.Assign({"alpha", c.stored, "zulu"});
        EXPECT_EQ(list.Contains(c.asked), c.found);
        list.Add(c.asked);
        EXPECT_EQ(list.Count(), c.found ? 3 : 4);
    }
}

TEST(SortedTextListTest, TheFirstOfTextsEqualButForCaseIsKept) {
    TSortedTextList list;
    list.Assign({"ÖL", "zeta", "öl", "Öl"});
    ASSERT_EQ(list.Count(), 2);
    // Sorted by the folded bytes: "zeta" before "öl".
    EXPECT_EQ(list.Items(), (std::vector<std::string>{"zeta", "ÖL"}));
    EXPECT_EQ(list.IndexOf("öL"), 1);
    EXPECT_EQ(list.Add("Zeta"), 0u);
    EXPECT_EQ(list.Count(), 2);
}

} // namespace
} // namespace tw
