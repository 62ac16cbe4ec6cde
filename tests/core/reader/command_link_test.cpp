// The command links of the news pages: which marker an address names, the number after it,
// and the paging links honoured only while a page style is chosen.
#include "reader/command_link.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(CommandLink, Table) {
    using C = TCommandLink;
    struct Case {
        const char* address;
        bool paging;
        std::optional<TParsedCommandLink> link;
    };
    const Case cases[] = {
        {"file:///tmp/x/~3E8.htm#rss_tag_gotopage_next", true, TParsedCommandLink{C::PageNext}},
        {"http://example.com/feed#RSS_TAG_GOTOPAGE_FIRST", true, TParsedCommandLink{C::PageFirst}},
        {"#rss_tag_gotopage_prev", true, TParsedCommandLink{C::PagePrevious}},
        {"#rss_tag_gotopage_last", true, TParsedCommandLink{C::PageLast}},
        {"#rss_tag_gotopage_next", false, std::nullopt},
        {"file:///tmp/~3E8.htm#rss_tag_Label_42", false, TParsedCommandLink{C::Label, 42}},
        {"#rss_tag_Email_7", false, TParsedCommandLink{C::Email, 7}},
        {"#rss_tag_delsite_8", false, TParsedCommandLink{C::Bookmark, 8}},
        {"#rss_tag_furl_9", false, TParsedCommandLink{C::Furl, 9}},
        {"#rss_tag_Blog_10", false, TParsedCommandLink{C::Blog, 10}},
        {"#rss_tag_RssFavorites_11", false, TParsedCommandLink{C::Favorites, 11}},
        {"#rss_tag_group_12", false, TParsedCommandLink{C::Group, 12}},
        // Matched without regard to case, but the number is read after the exact marker.
        {"#RSS_TAG_LABEL_5", false, TParsedCommandLink{C::Label, -1}},
        {"#rss_tag_Label_5x", false, TParsedCommandLink{C::Label, -1}},
        {"#rss_tag_Label_", false, TParsedCommandLink{C::Label, -1}},
        {"#rss_tag_group_0", false, TParsedCommandLink{C::Group, 0}},
        {"#rss_tag_enclosure_download_31", false, TParsedCommandLink{C::EnclosureDownload, 31}},
        {"#rss_tag_enclosure_play_31", true, TParsedCommandLink{C::EnclosurePlay, 31}},
        // An enclosure read from an item's stored tag has a negative id.
        {"#rss_tag_enclosure_play_-8", false, TParsedCommandLink{C::EnclosurePlay, -8}},
        {"http://example.com/news#top", true, std::nullopt},
        {"", true, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseCommandLink(c.address, c.paging), c.link) << c.address;
    EXPECT_EQ(PageCommandOf(C::PageLast), TPageStep::Last);
    EXPECT_EQ(PageCommandOf(C::PagePrevious), TPageStep::Previous);
    EXPECT_EQ(PageCommandOf(C::Label), std::nullopt);
    for (const C command : {C::EnclosureDownload, C::EnclosurePlay})
        EXPECT_EQ(ParseCommandLink(EnclosureLinkAddress(command, -8), false),
                  (TParsedCommandLink{command, -8}));
}

} // namespace
} // namespace tw
