// The in-page command links of the generated news pages: fragment links whose names begin
// with "rss_tag_". Parsing only; the window decides whether an address comes from one of
// its own pages (a web page's links are never commands) and carries the command out.
#pragma once

#include "browse/page_step.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

enum class TCommandLink {
    PageFirst,
    PagePrevious,
    PageNext,
    PageLast,
    Label,
    Email,
    Bookmark,
    Furl,
    Blog,
    Favorites,
    Group,
    // An item's enclosure (the number is its Enclosure_id, news_enclosure.h): download it, or
    // play it.
    EnclosureDownload,
    EnclosurePlay,
};

struct TParsedCommandLink {
    TCommandLink command;
    // The news id (the group page's node number, an enclosure's id) after the marker; -1 when
    // the text after it is not a decimal number. Unused by the paging links. An enclosure
    // read from an item's stored tag has a negative id (news_enclosure.h).
    std::int64_t number = -1;
    bool operator==(const TParsedCommandLink&) const = default;
};

// The command an address names: the markers are tested in a fixed order and match anywhere
// in the address without regard to case; the number is read from just after the marker
// (matched with case) to the end of the address. The paging links count only when
// `pagingLinks` is set (a page style is chosen); otherwise they are ordinary addresses.
std::optional<TParsedCommandLink> ParseCommandLink(std::string_view address, bool pagingLinks);

// The address of an enclosure's link on an item page ("#rss_tag_enclosure_play_12");
// `command` is EnclosureDownload or EnclosurePlay.
std::string EnclosureLinkAddress(TCommandLink command, std::int64_t enclosureId);

// The page step a paging link asks for; nullopt for the other links.
std::optional<TPageStep> PageCommandOf(TCommandLink command);

} // namespace tw
