// The new-items notice: the grouped text, the channel a click shows and the channels left out.
#include "browse/new_items_notice.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

// A channel with zero new items is left out of the text. Past three names the rest become "and N
// more", and a %1 in a name is printed as it stands. The click target is the first listed channel.
TEST(NewItemsNotice, TextGroupsTheChannelsAndNamesThemWhileFew) {
    const struct {
        std::vector<TChannelNewItems> channels;
        const char* text;
    } cases[] = {
        {{{7, "Alpha", 1}}, "1 new item in Alpha"},
        {{{7, "Alpha", 5}}, "5 new items in Alpha"},
        {{{7, "Alpha", 5}, {8, "Beta", 0}}, "5 new items in Alpha"},
        {{{7, "Alpha", 5}, {8, "Beta", 4}, {9, "Gamma", 3}},
         "12 new items in 3 channels: Alpha, Beta, Gamma"},
        {{{1, "A", 1}, {2, "B", 1}, {3, "C", 1}, {4, "D %1", 1}, {5, "E", 1}},
         "5 new items in 5 channels: A, B, C and 2 more"},
        // A name holding a marker stays as it is.
        {{{1, "50%2 off", 2}, {2, "B", 1}}, "3 new items in 2 channels: 50%2 off, B"},
    };
    for (const auto& c : cases) {
        const auto notice = NewItemsNotice(c.channels);
        ASSERT_TRUE(notice) << c.text;
        EXPECT_EQ(notice->text, c.text);
        EXPECT_EQ(notice->title, "New items");
        EXPECT_EQ(notice->channelId, c.channels.front().channelId);
    }
    // An empty list, or one where every count is zero, gives no notice at all.
    EXPECT_FALSE(NewItemsNotice({}));
    EXPECT_FALSE(NewItemsNotice({{1, "A", 0}}));
}

// Counts add up per channel (channel 5: 2 + 4 = 6) in first-arrival order. Take leaves out the IDs
// it is given (3) and zero counts (9), then empties the tally.
TEST(NewItemsNotice, TallyAddsUpPerChannelInArrivalOrderAndLeavesQuietChannelsOut) {
    TNewItemsTally tally;
    tally.Add(5, "Five", 2);
    tally.Add(3, "Three", 1);
    tally.Add(5, "Five", 4);
    tally.Add(9, "Nine", 0);
    const auto taken = tally.Take({3});
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].channelId, 5);
    EXPECT_EQ(taken[0].count, 6);
    EXPECT_TRUE(tally.Empty());
    EXPECT_TRUE(tally.Take({}).empty());
}

} // namespace
} // namespace tw
