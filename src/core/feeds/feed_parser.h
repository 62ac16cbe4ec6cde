// The feed text parser: classifies a feed text as RSS 0.9x/2.0, Atom, RSS 1.0 or JSON Feed and
// cuts the channel and item fields out of the XML dialects with the fixed pattern records below,
// without building an XML document (JSON Feed is read by json_feed.h; the dialect-level
// ParseFeedItems and ParseFeedChannel take every dialect). It also re-emits any recognised feed
// as a clean RSS 2.0 document for code that needs one.
//
// Texts are UTF-8 (see feed_encoding.h for turning downloaded bytes into UTF-8). Not for
// OPML subscriptions lists (exchange/) or for storing items (the update worker does that).
#pragma once

#include "feeds/feed_dialect.h"
#include "store/news_enclosure.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// One dialect's patterns. Slots 4 to 6 are carried but not consulted by the parser.
struct TRegExprRec {
    TFeedDialect Dialect = TFeedDialect::Rss;
    std::string reChannelTitle;
    std::string reChannelLink;
    std::string reChannelDescription;
    std::string reChannelLanguage;
    std::string reChannelPubDate;
    std::string reChannelModified;
    std::string reItem;
    std::string reItemTitle;
    std::string reItemLink;
    std::string reItemAuthor;
    std::string reItemDescription;
    std::string reItemDate;
    std::string reItemCategory;
    std::string reItemEnclosure;
};

// The three records, RSS, Atom and RDF in that order; built once, never changed.
using TRegExprList = std::array<TRegExprRec, 3>;
const TRegExprList& PatternList();

// The record of a dialect; nullptr for the web-search dialects and the outline, which have
// none.
const TRegExprRec* FindPatterns(TFeedDialect dialect);

// The qualified name of the document's root element ("rss", "rdf:RDF", "feed", "html"),
// found after an optional byte-order mark, the XML declaration, comments, processing
// instructions and a DOCTYPE. Empty when the text has no element at all.
std::string RootElementName(std::string_view text);

// The dialect of a feed text: Baidu or Google for those search engines' result addresses;
// Json for a text that opens with "{" (after a byte-order mark and blanks); else by the root
// element: Atom for feed, Rdf for RDF, Outline for an OPML outline (or Rss when
// `outlineCountsAsRss`), Rss for anything else.
TFeedDialect ClassifyFeedText(std::string_view address, std::string_view text,
                              bool outlineCountsAsRss);

// Cuts one field out of `text`: over the successive matches of `pattern`, the groups from the
// highest that took part down to `firstGroup` are tried and the first non-empty value (with
// its CDATA section unwrapped) wins. For the Atom item-link pattern every link element is
// visited and the last one wins. Regular-expression failures end the search quietly.
std::string ExtractField(std::string_view pattern, std::string_view text, int firstGroup);

// The content of the first CDATA section when the text contains one (with the sections that
// directly follow it, the split form of a "]]>" inside the content); else the text.
std::string UnwrapCDATA(std::string_view text);

// The text with every tag ("<" up to the next ">") removed.
std::string StripTags(std::string_view text);

// The fields of one item as the update worker stores them.
struct TItemFields {
    std::string title;
    std::string link;
    std::string author;
    // The short text: RSS description, Atom summary, JSON Feed summary; the full text when
    // the item carries nothing shorter. The news list shows it as the item's tooltip.
    std::string description;
    // The fuller text (RSS content:encoded, Atom content, JSON Feed content_html or
    // content_text) when the item carries one beside a different description; else empty.
    std::string content;
    std::string dateText;
    std::string category;
    // The first enclosure as an RSS enclosure tag (EnclosureTag), the form the item stores.
    std::string enclosure;
    // Every enclosure of the item in feed order, each with an absolute http(s) address;
    // the same address is listed once.
    std::vector<TEnclosureRow> enclosures;
    // The item's own id as the feed gave it (RSS guid, Atom id, JSON Feed id); empty when none.
    std::string guid;
};

// Sets an item's two texts from what the feed carries: the summary is the description and
// a different non-blank full text its content; without a summary the full text is the
// description and there is no separate content.
void SetItemTexts(TItemFields& item, std::string summary, std::string fullText);

// A title as plain text: markup removed both as written and after decoding entities (so
// "&lt;b&gt;Bold&lt;/b&gt;" reads "Bold" while "a &lt; b" stays "a < b"), line breaks
// removed, no blanks at either end.
std::string PlainTitle(std::string_view raw);

// About how many characters of its description an item without a title shows as its title.
constexpr size_t kDescriptionTitleLength = 80;

// The start of a description as a title: plain text (markup removed, entities decoded, blanks
// collapsed) cut at a word near kDescriptionTitleLength characters, with an ellipsis when cut.
std::string TitleFromDescription(std::string_view description);

// Gives an item without a title one, so that it can be listed and told apart from others: the
// start of its description, else its link. Stays empty only when the item has neither.
void FillMissingTitle(TItemFields& item);

// Reads one item text (a match of the record's item pattern). `feedAddress`, when known,
// resolves relative item links, through any xml:base on the item or its link. Titles are
// plain text (markup removed after decoding; CDATA sections and the text around them are one
// title); an item without one gets one from FillMissingTitle.
TItemFields ParseItemFields(const TRegExprRec& record, std::string_view itemText,
                            std::string_view feedAddress = {});

// Every item of a feed text, in feed order. Relative links resolve against the xml:base in
// scope (which may itself be relative to an enclosing one or to `feedAddress`), else against
// `feedAddress`. An Atom document whose elements carry a prefix bound to the Atom namespace
// ("<atom:feed xmlns:atom=...>") is read like one that makes Atom its default namespace; so
// are ParseChannelFields and ReEmitAsRss.
std::vector<TItemFields> ParseFeedItems(const TRegExprRec& record, std::string_view text,
                                        std::string_view feedAddress = {});

struct TChannelFields {
    std::string title; // tags stripped, entities decoded, like item titles
    std::string link;
    std::string description;
};
TChannelFields ParseChannelFields(const TRegExprRec& record, std::string_view text,
                                  std::string_view feedAddress = {});

// Whether documents of the dialect carry channel fields and items (not outlines and web
// search result pages).
bool DialectCarriesItems(TFeedDialect dialect);

// Whether a downloaded text of the dialect is a feed at all: an RSS text must have "rss" or
// "channel" as its root element (a web page, an error page or plain text is classified as
// RSS but is none), a JSON text must read as JSON Feed. Other dialects are taken as they are.
bool IsFeedDocument(TFeedDialect dialect, std::string_view text);

// Why an XML feed text is not well-formed XML ("a second XML declaration on line 2",
// "unexpected end of data at offset 812"); empty when it is. Only asked of a feed that
// yielded no item: the item patterns read many a broken feed, but one of which nothing can
// be read is reported rather than shown as empty.
std::string XmlFeedProblem(std::string_view text);

// Every item of a feed text of any dialect, in feed order; none for a dialect that carries no
// items or a JSON text that is not a feed.
std::vector<TItemFields> ParseFeedItems(TFeedDialect dialect, std::string_view text,
                                        std::string_view feedAddress = {});

// The channel fields of a feed text of any dialect; nullopt for a dialect that carries no
// items or a JSON text that is not a feed.
std::optional<TChannelFields> ParseFeedChannel(TFeedDialect dialect, std::string_view text,
                                               std::string_view feedAddress = {});

// The feed as an RSS 2.0 document declaring UTF-8, with at most `itemLimit` items (0 = all).
// Throws tw::Error when the dialect has no pattern record and is not JSON Feed, or for a
// JSON text that is not a feed.
std::string ReEmitAsRss(std::string_view text, TFeedDialect dialect, size_t itemLimit);

// An item's enclosure (a podcast's episode, a file that comes with the item) as its stored
// enclosure tag describes it: the address (entities decoded), the media type and the length
// in bytes (0 when not given or not a number). Nullopt when the tag carries no address.
struct TEnclosure {
    std::string address;
    std::string type;
    std::int64_t length = 0;
};
std::optional<TEnclosure> ParseEnclosure(std::string_view tag);

// An enclosure's or its picture's address as a feed writes it (entities decoded, blanks
// trimmed), resolved against `base`; nullopt unless the result is an http or https address
// ("javascript:", "file:", "data:" and addresses left relative are never listed or fetched).
std::optional<std::string> EnclosureAddress(std::string_view base, std::string_view written);
// Adds an enclosure to an item's list, or, when the list has its address already, fills in
// what the earlier one lacks (type, length, duration, picture).
void AddEnclosure(std::vector<TEnclosureRow>& enclosures, TEnclosureRow enclosure);
// The item's stored enclosure tag from its list: EnclosureTag of the first, else empty.
void SetFirstEnclosureTag(TItemFields& item);

// Resolves a possibly relative address against `base`; the address unchanged when it is
// absolute, when there is no base, or when it cannot be resolved.
std::string ResolveAddress(std::string_view base, std::string_view address);

struct THtmlNode;
// The address the relative links of a parsed HTML page resolve against, wherever they stand:
// the first <base href> (itself resolved against the page's address), else the page's address.
std::string DocumentBaseAddress(const THtmlNode& document, std::string_view pageAddress);

} // namespace tw
