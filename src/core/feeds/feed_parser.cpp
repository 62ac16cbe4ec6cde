#include "feeds/feed_parser.h"

#include "app/html_tree.h"
#include "app/text_helpers.h"
#include "feeds/feed_regex.h"
#include "feeds/json_feed.h"
#include "platform/debug_log.h"
#include "platform/errors.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <curl/curl.h>
#include <memory>
#include <pugixml.hpp>

namespace tw {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view TrimSpace(std::string_view text) {
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string RemoveChars(std::string_view text, std::string_view chars) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (chars.find(c) == std::string_view::npos)
            out += c;
    return out;
}

TRegExprList BuildPatternList() {
    TRegExprList list;
    list[0] = TRegExprRec{
        TFeedDialect::Rss,
        "<title>(.*?)</title>",
        "<link>(.*?)</link>",
        "<description>(.*?)</description>",
        "<language>(.*?)</language>",
        "<[pP]ubDate>(.*?)</[pP]ubDate>",
        "<modified>(.*?)</modified>",
        "<item.*?>(.*?)</item>",
        "<title>(.*?)</title>",
        "<link>(.*?)</link>",
        "(<author>(.*?)</author>)|(<source>(.*?)</source>)|(<dc:creator>(.*?)</dc:creator>)",
        "<description>(.*?)</description>",
        "<[pP]ubDate>(.*?)</[pP]ubDate>|<dc:date>(.*?)</dc:date>",
        "<category>(.*?)</category>",
        "(<enclosure .*?/>)|(<enclosure .*?</enclosure>)",
    };
    list[1] = TRegExprRec{
        TFeedDialect::Atom,
        "<title.*?>(.*?)</title>|<tagline.*?>(.*?)</tagline>",
        "<link href=\"(.*?)\".*?>",
        "<info.*?>(.*?)</info>",
        "<language>(.*?)</language>",
        "<[pP]ubDate>(.*?)</[pP]ubDate>",
        "<modified>(.*?)</modified>",
        "<entry.*?>(.*?)</entry>",
        "<title.*?>(.*?)</title>",
        "<link href=\"([.\\x01-\\x3d\\x3f-\\xff]*?)\"[.\\x01-\\x3d\\x3f-\\xff]*?type=\"text\\/"
        "html\"[.\\x01-\\x3d\\x3f-\\xff]*?>|<link href=\"(.*?)\".*?>|<link.*?href=\"(.*?)\".*?>",
        "<author>(.*?)</author>",
        "<summary.*?>(.*?)</summary>|<content.*?>(.*?)</content>",
        "<[pP]ubDate>(.*?)</[pP]ubDate>",
        "<category>(.*?)</category>",
        "",
    };
    list[2] = TRegExprRec{
        TFeedDialect::Rdf,
        "<title.*?>(.*?)</title>",
        "<link.*?>(.*?)</link>",
        "<description.*?>(.*?)</description>",
        "<language>(.*?)</language>",
        "<[pP]ubDate>(.*?)</[pP]ubDate>|<dc:date>(.*?)</dc:date>",
        "<modified>(.*?)</modified>",
        "<item>(.*?)</item>|<item .*?>(.*?)</item>",
        "<title>(.*?)</title>",
        "<link>(.*?)</link>",
        "<dc:creator.*?>(.*?)</dc:creator>|<author>(.*?)</author>",
        "<description>(.*?)</description>",
        "<dc:date.*?>(.*?)</dc:date>|<pubDate>(.*?)</pubDate>",
        "<dc:subject>(.*?)</dc:subject>|<category>(.*?)</category>",
        "",
    };
    return list;
}

// ---- Reading tags and attributes -------------------------------------------------------

// The value of attribute `name` in one start tag ("<link rel='x' href=\"y\"/>"), in either
// quote style; `found` tells whether the attribute is present at all.
std::string TagAttribute(std::string_view tag, std::string_view name, bool& found) {
    found = false;
    size_t pos = 1;
    while (pos < tag.size() && !IsSpace(tag[pos]) && tag[pos] != '>' && tag[pos] != '/')
        ++pos; // the element name
    while (pos < tag.size()) {
        while (pos < tag.size() && (IsSpace(tag[pos]) || tag[pos] == '/'))
            ++pos;
        if (pos >= tag.size() || tag[pos] == '>')
            break;
        const size_t nameStart = pos;
        while (pos < tag.size() && !IsSpace(tag[pos]) && tag[pos] != '=' && tag[pos] != '>' &&
               tag[pos] != '/')
            ++pos;
        const std::string_view attributeName = tag.substr(nameStart, pos - nameStart);
        while (pos < tag.size() && IsSpace(tag[pos]))
            ++pos;
        std::string_view value;
        if (pos < tag.size() && tag[pos] == '=') {
            ++pos;
            while (pos < tag.size() && IsSpace(tag[pos]))
                ++pos;
            if (pos < tag.size() && (tag[pos] == '"' || tag[pos] == '\'')) {
                const char quote = tag[pos];
                const size_t close = tag.find(quote, pos + 1);
                const size_t end = close == std::string_view::npos ? tag.size() : close;
                value = tag.substr(pos + 1, end - pos - 1);
                pos = end + 1;
            } else {
                const size_t valueStart = pos;
                while (pos < tag.size() && !IsSpace(tag[pos]) && tag[pos] != '>')
                    ++pos;
                value = tag.substr(valueStart, pos - valueStart);
            }
        }
        if (attributeName == name) {
            found = true;
            return std::string(value);
        }
        if (attributeName.empty())
            ++pos;
    }
    return {};
}

// The content of the first element named `name` (with any attributes), CDATA unwrapped.
std::string ElementText(std::string_view text, std::string_view name, bool& found) {
    const std::string pattern =
        "<" + std::string(name) + "(?:\\s[^>]*)?>(.*?)</" + std::string(name) + "\\s*>";
    RegexMatch match;
    found = FeedRegex::Get(pattern).Search(text, 0, match);
    return found ? UnwrapCDATA(match.Group(text, 1)) : std::string();
}

// The link an Atom entry or feed header gives: the href of the link whose rel is "alternate"
// or absent, preferring type "text/html"; else the first link with an address. `tagStart` is
// where that link's start tag begins in the text (npos when there is none), for the xml:base
// that holds there.
struct TAtomLink {
    std::string href;
    size_t tagStart = std::string_view::npos;
};

TAtomLink AtomLink(std::string_view text) {
    TAtomLink firstAlternate, firstAny, chosen;
    ForEachMatch(FeedRegex::Get("<link(?=[\\s/>])[^>]*>"), text, [&](const RegexMatch& match) {
        const std::string_view tag = match.Group(text, 0);
        bool hasHref = false, hasRel = false, hasType = false;
        TAtomLink link{TagAttribute(tag, "href", hasHref), match.Start(0)};
        if (!hasHref)
            return true;
        const std::string rel = TagAttribute(tag, "rel", hasRel);
        const std::string type = TagAttribute(tag, "type", hasType);
        if (firstAny.tagStart == std::string_view::npos)
            firstAny = link;
        if (hasRel && !EqualsNoCase(TrimSpace(rel), "alternate"))
            return true;
        if (hasType && EqualsNoCase(TrimSpace(type), "text/html")) {
            chosen = std::move(link);
            return false;
        }
        if (firstAlternate.tagStart == std::string_view::npos)
            firstAlternate = std::move(link);
        return true;
    });
    if (!chosen.href.empty())
        return chosen;
    if (firstAlternate.tagStart != std::string_view::npos)
        return firstAlternate;
    return firstAny;
}

// The text of an Atom element that carries one in the document: a content element that only
// points elsewhere (src="...") holds none.
std::string NonBlankElementText(std::string_view entry, std::string_view name) {
    bool found = false;
    std::string value = ElementText(entry, name, found);
    return found && !TrimSpace(value).empty() ? value : std::string();
}

// Every category of an Atom entry, in document order and each once, joined by ", ": the label
// when there is one, else the term, else the element's text (older feeds write it as text).
std::string AtomCategories(std::string_view entry) {
    std::vector<std::string> names;
    ForEachMatch(FeedRegex::Get("<category(?=[\\s/>])[^>]*>"), entry, [&](const RegexMatch& match) {
        const std::string_view tag = match.Group(entry, 0);
        bool hasLabel = false, hasTerm = false;
        std::string name = TagAttribute(tag, "label", hasLabel);
        if (TrimSpace(name).empty())
            name = TagAttribute(tag, "term", hasTerm);
        if (TrimSpace(name).empty() && tag.size() >= 2 && tag[tag.size() - 2] != '/') {
            const size_t close = entry.find("</category", match.End(0));
            if (close != std::string_view::npos)
                name = UnwrapCDATA(entry.substr(match.End(0), close - match.End(0)));
        }
        name = std::string(TrimSpace(name));
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
        return true;
    });
    std::string joined;
    for (const std::string& name : names) {
        if (!joined.empty())
            joined += ", ";
        joined += name;
    }
    return joined;
}

// Atom dates: published, else updated, else the Atom 0.3 issued, modified and created.
std::string AtomDate(std::string_view entry) {
    for (const char* name : {"published", "updated", "issued", "modified", "created"}) {
        bool found = false;
        std::string value = ElementText(entry, name, found);
        if (found && !TrimSpace(value).empty())
            return value;
    }
    return {};
}

std::string AtomAuthor(std::string_view entry) {
    bool found = false;
    const std::string author = ElementText(entry, "author", found);
    if (!found)
        return {};
    bool hasName = false;
    std::string name = ElementText(author, "name", hasName);
    if (!hasName)
        name = author;
    return std::string(TrimSpace(DecodeHTMLEntities(StripTags(name))));
}

// The text of an RSS item's guid, whatever its isPermaLink says; empty when it has none.
std::string GuidText(std::string_view item) {
    RegexMatch match;
    if (!FeedRegex::Get("<guid(\\s[^>]*)?>(.*?)</guid\\s*>").Search(item, 0, match))
        return {};
    return UnwrapCDATA(match.Group(item, 2));
}

// An RSS guid serves as the item's link unless it says it is no permanent link.
std::string PermalinkGuid(std::string_view item) {
    RegexMatch match;
    if (!FeedRegex::Get("<guid(\\s[^>]*)?>(.*?)</guid\\s*>").Search(item, 0, match))
        return {};
    const std::string_view attributes = match.Group(item, 1);
    if (!attributes.empty()) {
        bool present = false;
        const std::string permaLink =
            TagAttribute("<guid " + std::string(attributes) + ">", "isPermaLink", present);
        if (present && EqualsNoCase(TrimSpace(permaLink), "false"))
            return {};
    }
    return UnwrapCDATA(match.Group(item, 2));
}

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Removes what reads as markup: a "<" followed by a letter, "/", "!" or "?" up to the next
// ">", and script and style elements with their content. A lone "<" ("a < b") is text and
// stays.
std::string StripMarkup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t open = text.find('<', pos);
        if (open == std::string_view::npos || open + 1 >= text.size())
            break;
        const char next = text[open + 1];
        const size_t close = text.find('>', open + 1);
        if (close == std::string_view::npos)
            break;
        out.append(text.substr(pos, open - pos));
        if (!IsAsciiLetter(next) && next != '/' && next != '!' && next != '?') {
            out += '<';
            pos = open + 1;
            continue;
        }
        pos = close + 1;
        for (const std::string_view element : {"script", "style"}) {
            if (!StartsWithNoCase(text.substr(open + 1), element) ||
                IsAsciiLetter(text.size() > open + 1 + element.size()
                                  ? text[open + 1 + element.size()]
                                  : ' '))
                continue;
            // The element's content is code, never text; without an end tag the rest goes.
            const size_t end = FindNoCase(text.substr(close), "</" + std::string(element));
            if (end == std::string_view::npos) {
                pos = text.size();
            } else {
                const size_t endClose = text.find('>', close + end);
                pos = endClose == std::string_view::npos ? text.size() : endClose + 1;
            }
        }
    }
    if (pos < text.size())
        out.append(text.substr(pos));
    return out;
}

// A title as plain text: markup in it is removed both as written and after decoding, so an
// escaped "&lt;b&gt;" does not show as a literal tag.
std::string TitleText(std::string_view raw) {
    const std::string decoded = DecodeHTMLEntities(ReplaceAll(StripMarkup(raw), "&amp;", "&"));
    return StripMarkup(decoded);
}

// Runs of blanks and line breaks become one space; none at either end.
std::string CollapseBlanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (const char c : text) {
        if (IsSpace(c)) {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace)
            out += ' ';
        pendingSpace = false;
        out += c;
    }
    return out;
}

// The text cut to about `limit` characters (code points) at a word boundary, with an ellipsis
// when anything was cut. A first word longer than half the limit is cut inside.
std::string CutAtWord(std::string_view text, size_t limit) {
    size_t pos = 0, count = 0;
    while (pos < text.size() && count < limit) {
        ++pos;
        while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80)
            ++pos;
        ++count;
    }
    if (pos >= text.size())
        return std::string(text);
    size_t cut = pos;
    if (text[pos] != ' ') {
        const size_t blank = text.rfind(' ', pos);
        if (blank != std::string_view::npos && blank >= pos / 2)
            cut = blank;
    }
    return std::string(TrimSpace(text.substr(0, cut))) + "\u2026";
}

std::string CleanLink(std::string_view raw, std::string_view feedAddress) {
    const std::string link(TrimSpace(ReplaceAll(raw, "&amp;", "&")));
    return ResolveAddress(feedAddress, link);
}

// Where the start tag of the document's root element begins, after an optional byte-order
// mark, the XML declaration, comments, processing instructions and a DOCTYPE; npos when the
// text has no element at all.
size_t RootTagStart(std::string_view text) {
    size_t pos = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        pos = 3;
    while (pos < text.size()) {
        while (pos < text.size() && IsSpace(text[pos]))
            ++pos;
        if (pos >= text.size() || text[pos] != '<')
            return std::string_view::npos;
        if (text.compare(pos, 4, "<!--") == 0) {
            const size_t end = text.find("-->", pos + 4);
            if (end == std::string_view::npos)
                return std::string_view::npos;
            pos = end + 3;
        } else if (text.compare(pos, 2, "<?") == 0) {
            const size_t end = text.find("?>", pos + 2);
            if (end == std::string_view::npos)
                return std::string_view::npos;
            pos = end + 2;
        } else if (text.compare(pos, 2, "<!") == 0) {
            // DOCTYPE, with an internal subset in brackets that may hold ">".
            size_t at = pos + 2;
            int bracketDepth = 0;
            char quote = 0;
            for (; at < text.size(); ++at) {
                const char c = text[at];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '[') {
                    ++bracketDepth;
                } else if (c == ']') {
                    if (bracketDepth > 0)
                        --bracketDepth;
                } else if (c == '>' && bracketDepth == 0) {
                    break;
                }
            }
            if (at >= text.size())
                return std::string_view::npos;
            pos = at + 1;
        } else {
            return pos;
        }
    }
    return std::string_view::npos;
}

// Where the start or end tag at `start` ends (one past its ">"), with ">" inside quoted
// attribute values passed over; the end of the text when it is never closed.
size_t TagEnd(std::string_view text, size_t start) {
    char quote = 0;
    for (size_t at = start + 1; at < text.size(); ++at) {
        const char c = text[at];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return at + 1;
        }
    }
    return text.size();
}

// The end of the markup at `start` that holds no elements (a comment, a CDATA section, a
// processing instruction or a declaration), one past its closing characters; npos when the
// markup at `start` is a tag.
size_t NonElementEnd(std::string_view text, size_t start) {
    const auto after = [&](std::string_view close, size_t from) {
        const size_t at = text.find(close, from);
        return at == std::string_view::npos ? text.size() : at + close.size();
    };
    if (text.compare(start, 4, "<!--") == 0)
        return after("-->", start + 4);
    if (text.compare(start, 9, "<![CDATA[") == 0)
        return after("]]>", start + 9);
    if (text.compare(start, 2, "<?") == 0)
        return after("?>", start + 2);
    if (text.compare(start, 2, "<!") == 0)
        return TagEnd(text, start);
    return std::string_view::npos;
}

// A relative xml:base (or one written with "&amp;") against the base that encloses it. An
// empty one keeps the enclosing base.
std::string ResolveBase(const std::string& enclosing, std::string_view written) {
    const std::string base(TrimSpace(ReplaceAll(written, "&amp;", "&")));
    if (base.empty())
        return enclosing;
    return ResolveAddress(enclosing, base);
}

// Follows the xml:base attributes in scope while walking forward through a document, so that
// relative addresses resolve as XML readers resolve them: against the nearest enclosing
// xml:base, which itself resolves against the one enclosing it, the outermost against the
// document's own address. The walk is tolerant of feed text: an end tag closes the nearest
// open element of its name (so "<br>" left unclosed in a description does not shift the
// scope) and an end tag without a start tag is passed over. Texts without "xml:base" never
// need one.
class TXmlBaseScope {
public:
    TXmlBaseScope(std::string_view text, std::string documentAddress)
        : text_(text), bases_{std::move(documentAddress)} {}

    // The base in scope at `pos`, between tags. Calls must come in document order.
    const std::string& BaseAt(size_t pos) {
        WalkTo(pos);
        return bases_[open_.empty() ? 0 : open_.back().base];
    }

    // The base of the element whose start tag begins at `tagStart`, its own xml:base included.
    std::string BaseOfTag(size_t tagStart) {
        const std::string& enclosing = BaseAt(tagStart);
        if (tagStart >= text_.size())
            return enclosing;
        bool found = false;
        const std::string own = TagAttribute(
            text_.substr(tagStart, TagEnd(text_, tagStart) - tagStart), "xml:base", found);
        return found ? ResolveBase(enclosing, own) : enclosing;
    }

private:
    struct OpenElement {
        std::string_view name;
        size_t base; // index into bases_
    };

    void WalkTo(size_t pos) {
        pos = std::min(pos, text_.size());
        while (pos_ < pos) {
            const size_t open = text_.find('<', pos_);
            if (open == std::string_view::npos || open >= pos) {
                pos_ = pos;
                return;
            }
            if (const size_t end = NonElementEnd(text_, open); end != std::string_view::npos) {
                pos_ = end;
                continue;
            }
            const char next = open + 1 < text_.size() ? text_[open + 1] : ' ';
            if (!IsAsciiLetter(next) && next != '/' && next != '_' && next != ':') {
                pos_ = open + 1; // a lone "<" in text ("a < b")
                continue;
            }
            const size_t end = TagEnd(text_, open);
            const std::string_view tag = text_.substr(open, end - open);
            pos_ = end;
            const bool closing = tag.size() > 1 && tag[1] == '/';
            size_t nameEnd = closing ? 2 : 1;
            while (nameEnd < tag.size() && !IsSpace(tag[nameEnd]) && tag[nameEnd] != '>' &&
                   tag[nameEnd] != '/')
                ++nameEnd;
            const std::string_view name = tag.substr(closing ? 2 : 1, nameEnd - (closing ? 2 : 1));
            if (name.empty())
                continue;
            if (closing) {
                for (size_t i = open_.size(); i > 0; --i)
                    if (open_[i - 1].name == name) {
                        open_.resize(i - 1);
                        break;
                    }
                continue;
            }
            if (tag.size() >= 2 && tag[tag.size() - 2] == '/')
                continue; // an empty element opens no scope
            size_t base = open_.empty() ? 0 : open_.back().base;
            if (tag.find("xml:base") != std::string_view::npos) {
                bool found = false;
                const std::string written = TagAttribute(tag, "xml:base", found);
                if (found) {
                    bases_.push_back(ResolveBase(bases_[base], written));
                    base = bases_.size() - 1;
                }
            }
            open_.push_back({name, base});
        }
    }

    std::string_view text_;
    size_t pos_ = 0; // the walk has read every tag before this position
    std::vector<OpenElement> open_;
    std::vector<std::string> bases_; // [0] is the document's address
};

bool HasXmlBase(std::string_view text) {
    return text.find("xml:base") != std::string_view::npos;
}

// The namespaces of Atom 1.0 and of its draft 0.3.
bool IsAtomNamespace(std::string_view uri) {
    return uri == "http://www.w3.org/2005/Atom" || uri == "http://purl.org/atom/ns#";
}

// The prefixes the root element binds to an Atom namespace (xmlns:atom="http://www.w3.org/
// 2005/Atom" gives "atom"), whatever they are called. Feeds declare their namespaces there.
std::vector<std::string> AtomPrefixes(std::string_view text) {
    std::vector<std::string> prefixes;
    const size_t start = RootTagStart(text);
    if (start == std::string_view::npos)
        return prefixes;
    const std::string_view tag = text.substr(start, TagEnd(text, start) - start);
    constexpr std::string_view kDeclaration = "xmlns:";
    for (size_t pos = tag.find(kDeclaration); pos != std::string_view::npos;
         pos = tag.find(kDeclaration, pos)) {
        pos += kDeclaration.size();
        size_t nameEnd = pos;
        while (nameEnd < tag.size() && !IsSpace(tag[nameEnd]) && tag[nameEnd] != '=' &&
               tag[nameEnd] != '>' && tag[nameEnd] != '/')
            ++nameEnd;
        const std::string_view prefix = tag.substr(pos, nameEnd - pos);
        bool found = false;
        const std::string uri =
            TagAttribute(tag, std::string(kDeclaration) + std::string(prefix), found);
        if (!prefix.empty() && found && IsAtomNamespace(TrimSpace(uri)))
            prefixes.emplace_back(prefix);
        pos = nameEnd;
    }
    return prefixes;
}

// The text of an Atom document as the Atom patterns read it: element names written with a
// prefix bound to the Atom namespace ("<atom:entry>", "</atom:entry>") lose it, so such a
// feed reads like one that makes Atom its default namespace. Other prefixes (xhtml:, dc:),
// comments and CDATA sections stay as written. A document without such prefixes is read as it
// is; otherwise `storage` holds the changed copy.
std::string_view AtomReadable(std::string_view text, std::string& storage) {
    const std::vector<std::string> prefixes = AtomPrefixes(text);
    if (prefixes.empty())
        return text;
    storage.clear();
    storage.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t open = text.find('<', pos);
        if (open == std::string_view::npos)
            break;
        if (const size_t end = NonElementEnd(text, open); end != std::string_view::npos) {
            storage.append(text.substr(pos, end - pos));
            pos = end;
            continue;
        }
        const size_t nameStart =
            open + 1 < text.size() && text[open + 1] == '/' ? open + 2 : open + 1;
        storage.append(text.substr(pos, nameStart - pos));
        pos = nameStart;
        for (const std::string& prefix : prefixes) {
            if (text.compare(nameStart, prefix.size(), prefix) == 0 &&
                nameStart + prefix.size() < text.size() && text[nameStart + prefix.size()] == ':') {
                pos = nameStart + prefix.size() + 1;
                break;
            }
        }
    }
    storage.append(text.substr(pos));
    return storage;
}

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

} // namespace

const TRegExprList& PatternList() {
    static const TRegExprList list = BuildPatternList();
    return list;
}

const TRegExprRec* FindPatterns(TFeedDialect dialect) {
    for (const TRegExprRec& record : PatternList())
        if (record.Dialect == dialect)
            return &record;
    return nullptr;
}

std::string RootElementName(std::string_view text) {
    const size_t pos = RootTagStart(text);
    if (pos == std::string_view::npos)
        return {};
    size_t end = pos + 1;
    while (end < text.size() && !IsSpace(text[end]) && text[end] != '>' && text[end] != '/')
        ++end;
    return std::string(text.substr(pos + 1, end - pos - 1));
}

TFeedDialect ClassifyFeedText(std::string_view address, std::string_view text,
                              bool outlineCountsAsRss) {
    const std::string lowerAddress = LowerAscii(address);
    if (lowerAddress.find("www.baidu.com/s?wd=") != std::string::npos)
        return TFeedDialect::Baidu;
    if (lowerAddress.find("www.google.com/search?") != std::string::npos)
        return TFeedDialect::Google;
    std::string_view start = text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(3) : text;
    start = TrimSpace(start);
    if (!start.empty() && start.front() == '{')
        return TFeedDialect::Json;
    std::string root = RootElementName(text);
    const size_t colon = root.find(':');
    if (colon != std::string::npos)
        root.erase(0, colon + 1);
    if (root == "feed")
        return TFeedDialect::Atom;
    if (root == "RDF")
        return TFeedDialect::Rdf;
    if (root == "opml")
        return outlineCountsAsRss ? TFeedDialect::Rss : TFeedDialect::Outline;
    return TFeedDialect::Rss;
}

std::string XmlFeedProblem(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    // The declaration may stand only at the very start; the XML reader takes a second one
    // without complaint, so it is looked for here.
    const size_t first = text.find("<?xml");
    for (size_t at = first == std::string_view::npos ? first : text.find("<?xml", first + 5);
         at != std::string_view::npos; at = text.find("<?xml", at + 5)) {
        const char after = at + 5 < text.size() ? text[at + 5] : '\0';
        if (after == ' ' || after == '\t' || after == '\r' || after == '\n' || after == '?') {
            const auto line = std::count(text.begin(), text.begin() + static_cast<long>(at), '\n');
            return "a second XML declaration on line " + std::to_string(line + 1);
        }
    }
    if (first != std::string_view::npos && !TrimSpace(text.substr(0, first)).empty())
        return "the XML declaration does not stand at the start";
    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (parsed)
        return {};
    return std::string(parsed.description()) + " at offset " + std::to_string(parsed.offset);
}

bool IsFeedDocument(TFeedDialect dialect, std::string_view text) {
    if (dialect == TFeedDialect::Json) {
        try {
            return ParseFeedChannel(dialect, text).has_value();
        } catch (const std::exception&) {
            return false;
        }
    }
    if (dialect != TFeedDialect::Rss)
        return true;
    std::string root = LowerAscii(RootElementName(text));
    const size_t colon = root.find(':');
    if (colon != std::string::npos)
        root.erase(0, colon + 1);
    return root == "rss" || root == "channel";
}

std::string UnwrapCDATA(std::string_view text) {
    if (text.find("<![CDATA[") == std::string_view::npos)
        return std::string(text);
    RegexMatch match;
    if (!FeedRegex::Get("<\\!\\[CDATA\\[(.*?)\\]\\]\\>").Search(text, 0, match))
        return std::string(text);
    // A "]]>" inside the content is written as two sections that follow each other directly
    // ("...]]]]><![CDATA[>..."); such a run of sections is one text.
    std::string content(match.Group(text, 1));
    size_t next = match.End(0);
    constexpr std::string_view kOpen = "<![CDATA[";
    while (text.substr(next, kOpen.size()) == kOpen) {
        const size_t close = text.find("]]>", next + kOpen.size());
        if (close == std::string_view::npos)
            break;
        content.append(text.substr(next + kOpen.size(), close - next - kOpen.size()));
        next = close + 3;
    }
    return content;
}

std::string StripTags(std::string_view text) {
    // Same result as removing every match of "<.*?>": each "<" up to the first ">" after it.
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t open = text.find('<', pos);
        if (open == std::string_view::npos)
            break;
        const size_t close = text.find('>', open + 1);
        if (close == std::string_view::npos)
            break;
        out.append(text.substr(pos, open - pos));
        pos = close + 1;
    }
    out.append(text.substr(pos));
    return out;
}

namespace {

// ExtractField with the way a value is read out of its element given: `unwrap` turns the raw
// text of the group into the value.
std::string ExtractFieldAs(std::string_view pattern, std::string_view text, int firstGroup,
                           std::string (*unwrap)(std::string_view)) {
    std::string result;
    if (pattern.empty())
        return result;
    const FeedRegex* regex = nullptr;
    try {
        regex = &FeedRegex::Get(pattern);
    } catch (const Error&) {
        LogDroppedError("feed parser", "pattern not compiled, the field reads as empty");
        return result;
    }
    // Only the Atom item-link pattern names the type; with it the last link element wins.
    const bool lastWins = pattern.find("type=\"text\\/html\"") != std::string_view::npos;
    ForEachMatch(*regex, text, [&](const RegexMatch& match) {
        const int highest = match.HighestGroup();
        if (firstGroup > highest)
            return true;
        for (int group = highest; group >= firstGroup; --group) {
            if (!match.Participated(group))
                continue;
            result = unwrap(match.Group(text, group));
            if (!result.empty() && !lastWins)
                return false;
        }
        return true;
    });
    return result;
}

// A title's text is every piece of it, CDATA sections and the text around them alike
// ("<![CDATA[a]]> b" reads "a b"); only blanks before the first section and after the last,
// which are the layout of the feed, go.
std::string JoinCDATA(std::string_view text) {
    constexpr std::string_view kOpen = "<![CDATA[";
    size_t open = text.find(kOpen);
    if (open == std::string_view::npos)
        return std::string(text);
    std::string joined;
    joined.reserve(text.size());
    if (!TrimSpace(text.substr(0, open)).empty())
        joined.append(text.substr(0, open));
    size_t pos = open;
    while (open != std::string_view::npos) {
        joined.append(text.substr(pos, open - pos));
        const size_t close = text.find("]]>", open + kOpen.size());
        if (close == std::string_view::npos) {
            pos = open; // an unclosed section stays as it is written
            break;
        }
        joined.append(text.substr(open + kOpen.size(), close - open - kOpen.size()));
        pos = close + 3;
        open = text.find(kOpen, pos);
    }
    if (!TrimSpace(text.substr(pos)).empty())
        joined.append(text.substr(pos));
    return joined;
}

std::string ExtractTitle(std::string_view pattern, std::string_view text) {
    return ExtractFieldAs(pattern, text, 1, JoinCDATA);
}

} // namespace

std::string ExtractField(std::string_view pattern, std::string_view text, int firstGroup) {
    return ExtractFieldAs(pattern, text, firstGroup, UnwrapCDATA);
}

namespace {

// The element name of the start or end tag `tag` ("<media:content url=…>" gives
// "media:content", "</media:content>" gives "/media:content").
std::string_view TagName(std::string_view tag) {
    size_t end = 1;
    while (end < tag.size() && !IsSpace(tag[end]) && tag[end] != '>' &&
           !(tag[end] == '/' && end > 1))
        ++end;
    return tag.substr(1, end - 1);
}

// Every enclosure of an item text in document order: RSS <enclosure url length type>, Atom
// <link rel="enclosure" href type length> and Media RSS <media:content url type fileSize
// duration medium> (inside <media:group> as well), each with its picture: a
// <media:thumbnail> inside its media:content, else the item's or group's first one. Markup
// inside CDATA sections and comments (a description's HTML) is not read.
std::vector<TEnclosureRow> ReadEnclosures(std::string_view itemText, std::string_view base,
                                          bool mayHoldXmlBase) {
    std::vector<TEnclosureRow> enclosures;
    if (itemText.find("<enclosure") == std::string_view::npos &&
        itemText.find("<link") == std::string_view::npos &&
        itemText.find("<media:") == std::string_view::npos)
        return enclosures;
    std::optional<TXmlBaseScope> scope;
    if (mayHoldXmlBase && HasXmlBase(itemText))
        scope.emplace(itemText, std::string(base));
    const auto tagBase = [&](size_t tagStart) {
        return scope ? scope->BaseOfTag(tagStart) : std::string(base);
    };
    const auto attribute = [](std::string_view tag, std::string_view name) {
        bool found = false;
        return TagAttribute(tag, name, found);
    };
    std::string itemPicture;
    // The address of the media:content element open around the text read now, if any.
    std::optional<std::string> openContent;
    size_t pos = 0;
    while ((pos = itemText.find('<', pos)) != std::string_view::npos) {
        if (const size_t skipped = NonElementEnd(itemText, pos); skipped != std::string_view::npos) {
            pos = skipped;
            continue;
        }
        const size_t end = TagEnd(itemText, pos);
        const std::string_view tag = itemText.substr(pos, end - pos);
        const std::string_view name = TagName(tag);
        const size_t tagStart = pos;
        pos = end;
        TEnclosureRow enclosure;
        std::optional<std::string> address;
        if (name == "enclosure") {
            address = EnclosureAddress(tagBase(tagStart), attribute(tag, "url"));
            enclosure.type = TrimSpace(DecodeHTMLEntities(attribute(tag, "type")));
            enclosure.length = EnclosureLengthOf(attribute(tag, "length"));
        } else if (name == "link") {
            if (!EqualsNoCase(TrimSpace(attribute(tag, "rel")), "enclosure"))
                continue;
            address = EnclosureAddress(tagBase(tagStart), attribute(tag, "href"));
            enclosure.type = TrimSpace(DecodeHTMLEntities(attribute(tag, "type")));
            enclosure.length = EnclosureLengthOf(attribute(tag, "length"));
        } else if (name == "media:content") {
            address = EnclosureAddress(tagBase(tagStart), attribute(tag, "url"));
            enclosure.type = TrimSpace(DecodeHTMLEntities(attribute(tag, "type")));
            enclosure.length = EnclosureLengthOf(attribute(tag, "fileSize"));
            enclosure.duration = EnclosureDurationOf(attribute(tag, "duration"));
            // Without a type the medium tells what kind of file it is.
            const std::string medium = LowerAscii(TrimSpace(attribute(tag, "medium")));
            if (enclosure.type.empty() &&
                (medium == "audio" || medium == "video" || medium == "image"))
                enclosure.type = medium + "/*";
            const bool selfClosing = tag.size() >= 2 && tag[tag.size() - 2] == '/';
            openContent.reset();
            if (!selfClosing)
                openContent = address.value_or(std::string());
        } else if (name == "/media:content") {
            openContent.reset();
            continue;
        } else if (name == "media:thumbnail") {
            const std::optional<std::string> picture =
                EnclosureAddress(tagBase(tagStart), attribute(tag, "url"));
            if (!picture)
                continue;
            if (openContent) {
                for (TEnclosureRow& known : enclosures)
                    if (known.url == *openContent && known.thumbnail.empty())
                        known.thumbnail = *picture;
            } else if (itemPicture.empty()) {
                itemPicture = *picture;
            }
            continue;
        } else {
            continue;
        }
        if (!address)
            continue;
        enclosure.url = std::move(*address);
        AddEnclosure(enclosures, std::move(enclosure));
    }
    for (TEnclosureRow& enclosure : enclosures)
        if (enclosure.thumbnail.empty())
            enclosure.thumbnail = itemPicture;
    return enclosures;
}

// ParseItemFields, told whether the item text may hold xml:base attributes (a document
// without any spares every item the search). `base` is the address in scope around the item.
TItemFields ReadItem(const TRegExprRec& record, std::string_view itemText, std::string_view base,
                     bool mayHoldXmlBase) {
    const bool atom = record.Dialect == TFeedDialect::Atom;
    const bool rdf = record.Dialect == TFeedDialect::Rdf;
    // An xml:base on the item or on its link moves the address its link resolves against.
    std::optional<TXmlBaseScope> scope;
    if (mayHoldXmlBase && HasXmlBase(itemText))
        scope.emplace(itemText, std::string(base));
    const auto linkBase = [&](size_t tagStart) {
        return scope && tagStart != std::string_view::npos ? scope->BaseOfTag(tagStart)
                                                           : std::string(base);
    };
    TItemFields fields;
    fields.title = PlainTitle(ExtractTitle(record.reItemTitle, itemText));
    fields.category =
        atom ? AtomCategories(itemText) : ExtractField(record.reItemCategory, itemText, 1);
    if (atom) {
        fields.dateText = AtomDate(itemText);
        if (fields.dateText.empty())
            fields.dateText = ExtractField(record.reItemDate, itemText, 1);
        fields.author = AtomAuthor(itemText);
        const TAtomLink link = AtomLink(itemText);
        fields.link = CleanLink(link.href, linkBase(link.tagStart));
        fields.guid = std::string(TrimSpace(DecodeHTMLEntities(NonBlankElementText(itemText, "id"))));
    } else {
        fields.dateText = ExtractField(record.reItemDate, itemText, 1);
        // RSS starts at group 2 to take the inner text of author, source or dc:creator; in
        // RSS 1.0 dc:creator is group 1 and is the usual author element there.
        fields.author =
            DecodeHTMLEntities(ExtractField(record.reItemAuthor, itemText, rdf ? 1 : 2));
        std::string link = ExtractField(record.reItemLink, itemText, 1);
        fields.guid = std::string(TrimSpace(DecodeHTMLEntities(GuidText(itemText))));
        std::string_view linkElement = "<link";
        if (TrimSpace(link).empty()) {
            link = PermalinkGuid(itemText);
            linkElement = "<guid";
        }
        fields.link =
            CleanLink(link, linkBase(scope ? itemText.find(linkElement) : std::string_view::npos));
    }
    if (atom)
        SetItemTexts(fields, NonBlankElementText(itemText, "summary"),
                     NonBlankElementText(itemText, "content"));
    else
        SetItemTexts(fields, ExtractField(record.reItemDescription, itemText, 1),
                     NonBlankElementText(itemText, "content:encoded"));
    fields.enclosures = ReadEnclosures(itemText, base, mayHoldXmlBase);
    SetFirstEnclosureTag(fields);
    FillMissingTitle(fields);
    return fields;
}

} // namespace

TItemFields ParseItemFields(const TRegExprRec& record, std::string_view itemText,
                            std::string_view feedAddress) {
    return ReadItem(record, itemText, feedAddress, true);
}

void SetItemTexts(TItemFields& item, std::string summary, std::string fullText) {
    if (TrimSpace(summary).empty()) {
        item.description = TrimSpace(fullText).empty() ? std::move(summary) : std::move(fullText);
        item.content.clear();
        return;
    }
    item.description = std::move(summary);
    if (TrimSpace(fullText).empty() || fullText == item.description)
        item.content.clear();
    else
        item.content = std::move(fullText);
}

std::string PlainTitle(std::string_view raw) {
    return std::string(TrimSpace(RemoveChars(TitleText(raw), "\r\n")));
}

std::string TitleFromDescription(std::string_view description) {
    return CutAtWord(CollapseBlanks(TitleText(description)), kDescriptionTitleLength);
}

void FillMissingTitle(TItemFields& item) {
    if (!item.title.empty())
        return;
    item.title = TitleFromDescription(item.description);
    if (item.title.empty())
        item.title = item.link;
}

std::vector<TItemFields> ParseFeedItems(const TRegExprRec& record, std::string_view text,
                                        std::string_view feedAddress) {
    std::string unprefixed;
    if (record.Dialect == TFeedDialect::Atom)
        text = AtomReadable(text, unprefixed);
    std::optional<TXmlBaseScope> scope;
    if (HasXmlBase(text))
        scope.emplace(text, std::string(feedAddress));
    std::vector<TItemFields> items;
    ForEachMatch(FeedRegex::Get(record.reItem), text, [&](const RegexMatch& match) {
        const std::string_view item = match.Group(text, 0);
        items.push_back(scope ? ReadItem(record, item, scope->BaseAt(match.Start(0)), true)
                              : ReadItem(record, item, feedAddress, false));
        return true;
    });
    return items;
}

TChannelFields ParseChannelFields(const TRegExprRec& record, std::string_view text,
                                  std::string_view feedAddress) {
    std::string unprefixed;
    if (record.Dialect == TFeedDialect::Atom)
        text = AtomReadable(text, unprefixed);
    TChannelFields channel;
    channel.title = PlainTitle(ExtractTitle(record.reChannelTitle, text));
    std::string link;
    size_t linkTag = std::string_view::npos;
    if (record.Dialect == TFeedDialect::Atom) {
        // The feed's own links stand before the first entry.
        const size_t firstEntry = text.find("<entry");
        TAtomLink atomLink = AtomLink(text.substr(0, firstEntry));
        link = std::move(atomLink.href);
        linkTag = atomLink.tagStart;
    }
    if (link.empty()) {
        link = ExtractField(record.reChannelLink, text, 1);
        linkTag = text.find("<link");
    }
    std::string base(feedAddress);
    if (linkTag != std::string_view::npos && HasXmlBase(text))
        base = TXmlBaseScope(text, base).BaseOfTag(linkTag);
    channel.link = CleanLink(link, base);
    channel.description = ExtractField(record.reChannelDescription, text, 1);
    return channel;
}

bool DialectCarriesItems(TFeedDialect dialect) {
    return dialect == TFeedDialect::Json || FindPatterns(dialect) != nullptr;
}

std::vector<TItemFields> ParseFeedItems(TFeedDialect dialect, std::string_view text,
                                        std::string_view feedAddress) {
    if (dialect == TFeedDialect::Json) {
        std::optional<TJsonFeed> feed = ParseJsonFeed(text, feedAddress);
        return feed ? std::move(feed->items) : std::vector<TItemFields>();
    }
    const TRegExprRec* record = FindPatterns(dialect);
    return record ? ParseFeedItems(*record, text, feedAddress) : std::vector<TItemFields>();
}

std::optional<TChannelFields> ParseFeedChannel(TFeedDialect dialect, std::string_view text,
                                               std::string_view feedAddress) {
    if (dialect == TFeedDialect::Json) {
        std::optional<TJsonFeed> feed = ParseJsonFeed(text, feedAddress);
        if (!feed)
            return std::nullopt;
        return std::move(feed->channel);
    }
    const TRegExprRec* record = FindPatterns(dialect);
    if (!record)
        return std::nullopt;
    return ParseChannelFields(*record, text, feedAddress);
}

namespace {

// A JSON feed as RSS 2.0, from its read fields: the fields are final already (titles plain,
// links resolved, the enclosure an RSS tag).
// The start of a re-emitted feed; the content namespace carries items' full texts.
constexpr const char* kReEmitHead =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\" "
    "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\"><channel>";

std::string ReEmitJsonFeedAsRss(std::string_view text, size_t itemLimit) {
    const std::optional<TJsonFeed> feed = ParseJsonFeed(text);
    if (!feed)
        throw Error("the JSON text is not a feed");
    std::string out = kReEmitHead;
    out += "<title>" + XmlCData(feed->channel.title) + "</title>";
    out += "<description>" + XmlCData(feed->channel.description) + "</description>";
    out += "<link>" + XmlCData(feed->channel.link) + "</link>";
    size_t count = 0;
    for (const TItemFields& fields : feed->items) {
        if (itemLimit != 0 && count >= itemLimit)
            break;
        ++count;
        out += "<item>";
        out += "<title>" + XmlCData(fields.title) + "</title>";
        out += "<category>" + XmlCData(fields.category) + "</category>";
        out += "<pubDate>" + EscapeXmlText(fields.dateText) + "</pubDate>";
        out += "<author>" + XmlCData(fields.author) + "</author>";
        out += "<link>" + XmlCData(fields.link) + "</link>";
        out += "<description>" + XmlCData(fields.description) + "</description>";
        if (!fields.content.empty())
            out += "<content:encoded>" + XmlCData(fields.content) + "</content:encoded>";
        out += fields.enclosure;
        out += "</item>";
    }
    return out + "</channel></rss>";
}

} // namespace

std::string ReEmitAsRss(std::string_view text, TFeedDialect dialect, size_t itemLimit) {
    if (dialect == TFeedDialect::Json)
        return ReEmitJsonFeedAsRss(text, itemLimit);
    const TRegExprRec* record = FindPatterns(dialect);
    if (!record)
        throw Error("no patterns for the feed kind \"" + std::string(FeedDialectName(dialect)) +
                    "\"");
    const bool atom = record->Dialect == TFeedDialect::Atom;
    std::string unprefixed;
    if (atom)
        text = AtomReadable(text, unprefixed);
    // Without the feed's address only an absolute xml:base makes item links absolute.
    std::optional<TXmlBaseScope> scope;
    if (HasXmlBase(text))
        scope.emplace(text, std::string());
    std::string out = kReEmitHead;
    const std::string title = ExtractTitle(record->reChannelTitle, text);
    const std::string link = ReplaceAll(ExtractField(record->reChannelLink, text, 1), "&amp;", "&");
    const std::string description = ExtractField(record->reChannelDescription, text, 1);
    out += "<title>" + XmlCData(title) + "</title>";
    out += "<description>" + XmlCData(description) + "</description>";
    out += "<link>" + XmlCData(link) + "</link>";
    size_t count = 0;
    ForEachMatch(FeedRegex::Get(record->reItem), text, [&](const RegexMatch& match) {
        if (itemLimit != 0 && count >= itemLimit)
            return false;
        ++count;
        const std::string_view item = match.Group(text, 0);
        const TItemFields fields =
            scope ? ReadItem(*record, item, scope->BaseAt(match.Start(0)), true)
                  : ReadItem(*record, item, {}, false);
        const std::string author =
            atom ? fields.author : StripTags(ExtractField(record->reItemAuthor, item, 1));
        out += "<item>";
        out +=
            "<title>" + XmlCData(StripTags(ExtractTitle(record->reItemTitle, item))) + "</title>";
        out += "<category>" + XmlCData(fields.category) + "</category>";
        out += "<pubDate>" + EscapeXmlText(fields.dateText) + "</pubDate>";
        out += "<author>" + XmlCData(author) + "</author>";
        out += "<link>" + XmlCData(fields.link) + "</link>";
        out += "<description>" + XmlCData(fields.description) + "</description>";
        if (!fields.content.empty())
            out += "<content:encoded>" + XmlCData(fields.content) + "</content:encoded>";
        out += fields.enclosure;
        out += "</item>";
        return true;
    });
    out += "</channel></rss>";
    return out;
}

std::optional<TEnclosure> ParseEnclosure(std::string_view tag) {
    bool found = false;
    TEnclosure enclosure;
    enclosure.address = std::string(TrimSpace(DecodeHTMLEntities(TagAttribute(tag, "url", found))));
    if (enclosure.address.empty())
        return std::nullopt;
    enclosure.type = std::string(TrimSpace(DecodeHTMLEntities(TagAttribute(tag, "type", found))));
    const std::string length(TrimSpace(TagAttribute(tag, "length", found)));
    std::int64_t bytes = 0;
    const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), bytes);
    if (error == std::errc() && end == length.data() + length.size() && bytes > 0)
        enclosure.length = bytes;
    return enclosure;
}

std::optional<std::string> EnclosureAddress(std::string_view base, std::string_view written) {
    const std::string address(TrimSpace(DecodeHTMLEntities(written)));
    if (address.empty())
        return std::nullopt;
    std::string resolved = ResolveAddress(base, address);
    if (!IsHttpAddress(resolved))
        return std::nullopt;
    return resolved;
}

void AddEnclosure(std::vector<TEnclosureRow>& enclosures, TEnclosureRow enclosure) {
    for (TEnclosureRow& known : enclosures) {
        if (known.url != enclosure.url)
            continue;
        const bool typeFromMedium =
            known.type.size() > 2 && known.type.compare(known.type.size() - 2, 2, "/*") == 0;
        if (known.type.empty() || (typeFromMedium && !enclosure.type.empty()))
            known.type = std::move(enclosure.type);
        if (known.length < 0)
            known.length = enclosure.length;
        if (known.duration < 0)
            known.duration = enclosure.duration;
        if (known.thumbnail.empty())
            known.thumbnail = std::move(enclosure.thumbnail);
        return;
    }
    enclosures.push_back(std::move(enclosure));
}

void SetFirstEnclosureTag(TItemFields& item) {
    item.enclosure = item.enclosures.empty() ? std::string() : EnclosureTag(item.enclosures.front());
}

std::string ResolveAddress(std::string_view base, std::string_view address) {
    if (base.empty() || address.empty())
        return std::string(address);
    std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
    if (!url)
        return std::string(address);
    const std::string baseText(base), addressText(address);
    // An address with a scheme ("https:", "mailto:") is absolute and stays as written.
    size_t schemeEnd = 0;
    while (schemeEnd < addressText.size() &&
           (std::isalnum(static_cast<unsigned char>(addressText[schemeEnd])) ||
            (schemeEnd > 0 && (addressText[schemeEnd] == '+' || addressText[schemeEnd] == '-' ||
                               addressText[schemeEnd] == '.'))))
        ++schemeEnd;
    if (schemeEnd > 0 && schemeEnd < addressText.size() && addressText[schemeEnd] == ':' &&
        std::isalpha(static_cast<unsigned char>(addressText[0])))
        return addressText;
    const unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE;
    if (curl_url_set(url.get(), CURLUPART_URL, baseText.c_str(), flags) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, addressText.c_str(), flags) != CURLUE_OK)
        return addressText;
    char* resolved = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &resolved, 0) != CURLUE_OK || !resolved)
        return addressText;
    std::string result(resolved);
    curl_free(resolved);
    return result;
}

std::string DocumentBaseAddress(const THtmlNode& document, std::string_view pageAddress) {
    std::string base(pageAddress);
    bool found = false;
    document.ForEachElement([&](const THtmlNode& element) {
        if (found || element.name != "base")
            return;
        if (const std::string* href = element.Attribute("href")) {
            base = ResolveAddress(pageAddress, TrimBlanks(*href));
            found = true;
        }
    });
    return base;
}

} // namespace tw
