/*
 * Recognises the program's in-page command links in an address and builds enclosure link
 * addresses. ParseCommandLink walks kMarkers in table order, lowering both the address and each
 * marker so the match ignores case, and returns the first marker found anywhere in the address.
 * For numbered markers it then asks NumberAfter for the number that follows, searching the
 * original address. PageCommandOf maps the four paging commands onto page steps for the caller.
 */
#include "reader/command_link.h"

#include "app/text_helpers.h"

#include <array>
#include <cctype>
#include <charconv>
#include <string>

namespace tw {

namespace {

// One row of the table: the marker text, the command it names, whether it is a paging link
// (skipped unless paging links are enabled), and whether a number follows it.
struct TMarker {
    std::string_view text;
    TCommandLink command;
    bool paging;
    bool numbered;
};

// Tested in this order; the first marker contained in the address decides the command.
constexpr std::array<TMarker, 13> kMarkers{{
    {"rss_tag_gotopage_first", TCommandLink::PageFirst, true, false},
    {"rss_tag_gotopage_prev", TCommandLink::PagePrevious, true, false},
    {"rss_tag_gotopage_next", TCommandLink::PageNext, true, false},
    {"rss_tag_gotopage_last", TCommandLink::PageLast, true, false},
    {"#rss_tag_Label_", TCommandLink::Label, false, true},
    {"#rss_tag_Email_", TCommandLink::Email, false, true},
    {"#rss_tag_delsite_", TCommandLink::Bookmark, false, true},
    {"#rss_tag_furl_", TCommandLink::Furl, false, true},
    {"#rss_tag_Blog_", TCommandLink::Blog, false, true},
    {"#rss_tag_RssFavorites_", TCommandLink::Favorites, false, true},
    {"#rss_tag_group_", TCommandLink::Group, false, true},
    {"#rss_tag_enclosure_download_", TCommandLink::EnclosureDownload, false, true},
    {"#rss_tag_enclosure_play_", TCommandLink::EnclosurePlay, false, true},
}};

// Finds the first occurrence of `marker`, matching case, and reads everything after it as one
// decimal number. For example, "#rss_tag_group_42" gives 42, "#rss_tag_group_42x" gives -1 and
// "#rss_tag_group_-3" gives -3, because from_chars accepts a leading minus.
std::int64_t NumberAfter(std::string_view address, std::string_view marker) {
    const size_t at = address.find(marker);
    if (at == std::string_view::npos)
        return -1;
    const std::string_view digits = address.substr(at + marker.size());
    std::int64_t number = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Empty text, a value outside the int64 range and trailing characters all give -1.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return -1;
    return number;
}

} // namespace

std::optional<TParsedCommandLink> ParseCommandLink(std::string_view address, bool pagingLinks) {
    const std::string lower = LowerAscii(address);
    for (const TMarker& marker : kMarkers) {
        if (marker.paging && !pagingLinks)
            continue;
        if (lower.find(LowerAscii(marker.text)) == std::string::npos)
            continue;
        TParsedCommandLink link{marker.command, -1};
        // The number is searched with the marker as written, so a marker that matched only in
        // another case still names its command but gets -1.
        if (marker.numbered)
            link.number = NumberAfter(address, marker.text);
        return link;
    }
    return std::nullopt;
}

// Any command other than EnclosurePlay yields the download marker. For example, (EnclosurePlay,
// 12) gives "#rss_tag_enclosure_play_12", which ParseCommandLink reads back as EnclosurePlay with
// number 12.
std::string EnclosureLinkAddress(TCommandLink command, std::int64_t enclosureId) {
    const std::string_view marker = command == TCommandLink::EnclosurePlay
                                        ? "#rss_tag_enclosure_play_"
                                        : "#rss_tag_enclosure_download_";
    return std::string(marker) + std::to_string(enclosureId);
}

std::optional<TPageStep> PageCommandOf(TCommandLink command) {
    switch (command) {
    case TCommandLink::PageFirst:
        return TPageStep::First;
    case TCommandLink::PagePrevious:
        return TPageStep::Previous;
    case TCommandLink::PageNext:
        return TPageStep::Next;
    case TCommandLink::PageLast:
        return TPageStep::Last;
    default:
        return std::nullopt;
    }
}

} // namespace tw
