// A small HTML tokenizer feeding an allow-list. It does not build a tree: it keeps a stack
// of the kept elements that are open so that stray end tags are dropped and whatever is
// left open is closed at the end.
#include "reader/html_sanitize.h"

#include "feeds/feed_parser.h" // ResolveAddress

#include "app/text_helpers.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <vector>

namespace tw {

namespace {

// Exact, case-sensitive linear search. Callers pass names that are already lowered: ReadTag lowers
// tag and attribute names, and FilterStyle lowers properties.
template <size_t N>
bool OneOf(std::string_view name, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements that are kept (without their attributes unless allowed below).
constexpr std::array<std::string_view, 64> kKeptElements{
    "a",        "abbr",       "address", "article", "aside",  "b",      "bdi",   "bdo",
    "big",      "blockquote", "br",      "caption", "center", "cite",   "code",  "col",
    "colgroup", "dd",         "del",     "details", "dfn",    "div",    "dl",    "dt",
    "em",       "figcaption", "figure",  "font",    "footer", "h1",     "h2",    "h3",
    "h4",       "h5",         "h6",      "header",  "hr",     "i",      "img",   "ins",
    "kbd",      "li",         "mark",    "ol",      "p",      "pre",    "q",     "s",
    "samp",     "section",    "small",   "span",    "strike", "strong", "sub",   "summary",
    "sup",      "table",      "tbody",   "td",      "tfoot",  "th",     "thead", "tr"};
// The rest of the kept elements; KeptElement checks both lists.
constexpr std::array<std::string_view, 5> kMoreKeptElements{"tt", "u", "ul", "var", "time"};

// Elements without content or end tag.
constexpr std::array<std::string_view, 16> kVoidElements{
    "area", "base", "br",    "col",    "embed", "hr",  "img",    "input",
    "link", "meta", "param", "source", "track", "wbr", "keygen", "basefont"};

// Elements whose content is raw text up to their end tag; dropped with it.
constexpr std::array<std::string_view, 10> kRawTextElements{
    "script", "style",   "textarea", "title",    "xmp",
    "iframe", "noembed", "noframes", "noscript", "plaintext"};

// Elements dropped with everything inside them.
constexpr std::array<std::string_view, 12> kDroppedWithContent{
    "object",   "applet", "frameset", "frame", "svg",   "math",
    "template", "select", "button",   "head",  "audio", "video"};

// An element not on either list and not dropped with its content loses only its tags; its text
// stays.
bool KeptElement(std::string_view name) {
    return OneOf(name, kKeptElements) || OneOf(name, kMoreKeptElements);
}

// Attributes kept on any kept element.
constexpr std::array<std::string_view, 20> kPlainAttributes{
    "title",  "lang",        "dir",         "align",    "valign",   "width",  "height",
    "border", "cellpadding", "cellspacing", "colspan",  "rowspan",  "alt",    "color",
    "face",   "size",        "start",       "reversed", "datetime", "bgcolor"};

// Declarations a style attribute may keep.
constexpr std::array<std::string_view, 30> kStyleProperties{
    "color",       "background-color", "font",       "font-family",     "font-size",
    "font-style",  "font-weight",      "text-align", "text-decoration", "text-indent",
    "line-height", "vertical-align",   "margin",     "margin-left",     "margin-right",
    "margin-top",  "margin-bottom",    "padding",    "padding-left",    "padding-right",
    "padding-top", "padding-bottom",   "border",     "border-collapse", "width",
    "height",      "max-width",        "float",      "clear",           "white-space"};

// Splits on ';' and keeps each "property: value" whose property is allowed and whose value is
// non-empty and free of the refused text, joining the kept ones with "; ". For example, "COLOR:
// red; position:fixed; background-color: url(x)" gives "color: red". The property is lowered, but
// the value keeps its case.
std::string FilterStyle(std::string_view style) {
    std::string kept;
    size_t start = 0;
    // `<=` lets the last declaration without a trailing ';' be read; after it `start` passes the
    // end and the loop stops, so empty input gives empty output.
    while (start <= style.size()) {
        size_t end = style.find(';', start);
        if (end == std::string_view::npos)
            end = style.size();
        const std::string_view declaration = style.substr(start, end - start);
        start = end + 1;
        // Split at the first colon only, so "font: 12px/1.5 a:b" keeps "12px/1.5 a:b" as its
        // value.
        const size_t colon = declaration.find(':');
        if (colon == std::string_view::npos)
            continue;
        auto trim = [](std::string_view text) {
            while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
                text.remove_prefix(1);
            while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
                text.remove_suffix(1);
            return text;
        };
        const std::string property = LowerAscii(trim(declaration.substr(0, colon)));
        const std::string_view value = trim(declaration.substr(colon + 1));
        const std::string lowerValue = LowerAscii(value);
        if (!OneOf(std::string_view(property), kStyleProperties) || value.empty())
            continue;
        // No addresses, escapes, expressions or nested declarations.
        if (lowerValue.find("url") != std::string::npos ||
            lowerValue.find("expression") != std::string::npos ||
            lowerValue.find_first_of("\\<>{}@\"'") != std::string::npos)
            continue;
        if (!kept.empty())
            kept += "; ";
        kept += property;
        kept += ": ";
        kept += value;
    }
    return kept;
}

struct TAttribute {
    std::string name;
    std::string value;
};

// A parsed tag: the lowered name, whether it began with "</", and its attributes in source order
// with their values exactly as written (quotes removed, nothing decoded).
struct TTag {
    std::string name;
    bool end = false;
    std::vector<TAttribute> attributes;
};

// Characters of tag names. SkipRawText also uses them to tell "</script" from a longer name such
// as "</scripts".
bool NameChar(char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == ':' || ch == '_';
}

bool Space(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f';
}

// Reads the tag that starts at html[pos] ('<'). Returns the position after '>', or npos when
// the tag never closes.
size_t ReadTag(std::string_view html, size_t pos, TTag& tag) {
    // A '/' right after '<' marks an end tag; the name then runs over NameChar characters and may
    // be empty.
    size_t at = pos + 1;
    if (at < html.size() && html[at] == '/') {
        tag.end = true;
        ++at;
    }
    const size_t nameStart = at;
    while (at < html.size() && NameChar(html[at]))
        ++at;
    tag.name = LowerAscii(html.substr(nameStart, at - nameStart));
    while (at < html.size()) {
        // Blanks and slashes between attributes are skipped, so a self-closing "/>" ends the tag
        // like ">".
        while (at < html.size() && (Space(html[at]) || html[at] == '/'))
            ++at;
        if (at >= html.size())
            break;
        if (html[at] == '>')
            return at + 1;
        const size_t attributeStart = at;
        while (at < html.size() && !Space(html[at]) && html[at] != '>' && html[at] != '=' &&
               (html[at] != '/' || at == attributeStart))
            ++at;
        TAttribute attribute;
        attribute.name = LowerAscii(html.substr(attributeStart, at - attributeStart));
        while (at < html.size() && Space(html[at]))
            ++at;
        if (at < html.size() && html[at] == '=') {
            ++at;
            while (at < html.size() && Space(html[at]))
                ++at;
            // A quoted value runs to the same quote and may contain '>' or blanks; an unclosed
            // quote makes the whole tag count as never closing.
            if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
                const char quote = html[at];
                const size_t close = html.find(quote, at + 1);
                if (close == std::string_view::npos)
                    return std::string_view::npos;
                attribute.value = html.substr(at + 1, close - at - 1);
                at = close + 1;
            } else {
                // An unquoted value runs to a blank or '>', so in `<a href=x/>` the value is "x/".
                const size_t valueStart = at;
                while (at < html.size() && !Space(html[at]) && html[at] != '>')
                    ++at;
                attribute.value = html.substr(valueStart, at - valueStart);
            }
        }
        // An attribute with an empty name (text beginning with '=') is read past but not kept.
        if (!attribute.name.empty())
            tag.attributes.push_back(std::move(attribute));
    }
    return std::string_view::npos;
}

// Position just after the end tag `</name ...>` at or after `from`, or the end of the text.
size_t SkipRawText(std::string_view html, size_t from, std::string_view name) {
    // Lowers a copy of the whole text so that the end tag matches in any case. Without a matching
    // end tag, everything to the end of the text is skipped.
    const std::string lower = LowerAscii(html);
    const std::string closing = "</" + std::string(name);
    size_t at = from;
    while ((at = lower.find(closing, at)) != std::string::npos) {
        const size_t after = at + closing.size();
        if (after >= lower.size() || !NameChar(lower[after])) {
            const size_t close = lower.find('>', after);
            return close == std::string::npos ? html.size() : close + 1;
        }
        at = after;
    }
    return html.size();
}

// A relative address made absolute against `base`; fragments stay in the page, and an
// address without a base or that cannot be resolved stays as written.
std::string AbsoluteAddress(std::string value, std::string_view base) {
    // A fragment ("#top") and any value when there is no base come back untouched, untrimmed;
    // otherwise the trimmed value is resolved.
    const std::string_view trimmed = TrimBlanks(value);
    if (base.empty() || trimmed.empty() || trimmed.front() == '#')
        return value;
    return ResolveAddress(base, trimmed);
}

// The attributes that hold addresses: a's href, img's src, and cite on blockquote, q, del and ins.
bool IsAddressAttribute(const std::string& name, const std::string& element) {
    return (name == "href" && element == "a") || (name == "src" && element == "img") ||
           (name == "cite" &&
            (element == "blockquote" || element == "q" || element == "del" || element == "ins"));
}

std::string KeptAttributes(const TTag& tag, std::string_view base) {
    std::string out;
    for (const TAttribute& attribute : tag.attributes) {
        const std::string& name = attribute.name;
        std::string value = attribute.value;
        // Only addresses that pass IsSafeURL are resolved. The rules below test the resolved value
        // again, so a result that fails is dropped.
        if (IsAddressAttribute(name, tag.name) && IsSafeURL(value))
            value = AbsoluteAddress(std::move(value), base);
        // The plain list is the default for any kept element; the element-specific rules below
        // replace that answer. Event handlers, id, class, rel and the like fall on no list and are
        // dropped.
        bool keep = OneOf(std::string_view(name), kPlainAttributes);
        if (name == "href" && tag.name == "a")
            keep = IsSafeURL(value);
        else if (name == "src" && tag.name == "img")
            keep = IsSafeURL(value) && value.find_first_not_of(" \t\r\n") != std::string::npos;
        else if (name == "cite" && (tag.name == "blockquote" || tag.name == "q" ||
                                    tag.name == "del" || tag.name == "ins"))
            keep = IsSafeURL(value);
        else if (name == "type" && (tag.name == "ol" || tag.name == "ul" || tag.name == "li"))
            keep = true;
        else if (name == "name" && tag.name == "a")
            keep = true;
        else if (name == "style") {
            // A style attribute is kept only when some declaration survives FilterStyle, and then
            // with the filtered text.
            value = FilterStyle(value);
            keep = !value.empty();
        }
        if (!keep)
            continue;
        // Each kept attribute is written as ` name="value"`, with the value escaped for a
        // double-quoted attribute.
        out += ' ';
        out += name;
        out += "=\"";
        out += EscapeAttribute(value);
        out += '"';
    }
    return out;
}

} // namespace

// A backslash goes before each \, ' and "; every byte below 0x20 becomes a space, so no line break
// falls inside the string. For example, `It's` becomes `It\'s` before attribute escaping.
std::string EscapeScriptString(std::string_view text) {
    std::string script;
    for (char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '\\' || ch == '\'' || ch == '"') {
            script += '\\';
            script += ch;
        } else if (byte < 0x20) {
            script += ' ';
        } else {
            script += ch;
        }
    }
    return EscapeAttribute(script);
}

bool IsSafeURL(std::string_view url) {
    // What a browser takes as the scheme: tabs and line breaks inside are ignored, and
    // leading blanks and control characters are dropped.
    std::string compact;
    for (char ch : url) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '\t' || ch == '\n' || ch == '\r')
            continue;
        if (compact.empty() && byte <= 0x20)
            continue;
        compact += static_cast<char>(std::tolower(byte));
    }
    // Matched on the lowered copy, so "#RSS_TAG_group_1" is refused as well and feed markup cannot
    // carry a command link.
    if (compact.find("rss_tag_") != std::string::npos)
        return false;
    // A scheme is letters, digits, "+", "-", "." before the first ":" that comes before any
    // "/", "?" or "#".
    const size_t colon = compact.find(':');
    // With no colon there is no scheme, so the address counts as relative and is accepted.
    if (colon == std::string::npos)
        return true;
    const size_t separator = compact.find_first_of("/?#");
    // A '/', '?' or '#' before the colon makes it part of a path or query, as in "a/b:c".
    if (separator != std::string::npos && separator < colon)
        return true;
    const std::string scheme = compact.substr(0, colon);
    // A character other than a letter, digit, '+', '-' or '.' before the colon, such as a space,
    // also means there is no scheme.
    for (char ch : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '+' && ch != '-' && ch != '.')
            return true; // no scheme at all: a relative address
    }
    // No "file": a page of the program is itself a local file, so a feed could otherwise
    // show or link to any file the user can read.
    constexpr std::array<std::string_view, 6> kSafeSchemes{"http",   "https", "ftp",
                                                           "mailto", "news",  "feed"};
    return OneOf(std::string_view(scheme), kSafeSchemes);
}

// For example, SafeURL("javascript:x") gives "" while SafeURL("page.html") is returned unchanged.
std::string SafeURL(std::string_view url) {
    return IsSafeURL(url) ? std::string(url) : std::string();
}

std::string SanitizeHTML(std::string_view html, std::string_view baseAddress) {
    std::string out;
    out.reserve(html.size());
    // Names of kept, non-void elements that are open, innermost last; end tags are matched against
    // this stack only.
    std::vector<std::string> open;
    size_t pos = 0;
    while (pos < html.size()) {
        const char ch = html[pos];
        // Text is copied with &, > and " escaped; every '&' is escaped, so an entity in the source
        // such as "&eacute;" is shown as those characters.
        if (ch != '<') {
            if (ch == '&')
                out += "&amp;";
            else if (ch == '>')
                out += "&gt;";
            else if (ch == '"')
                out += "&quot;";
            else
                out += ch;
            ++pos;
            continue;
        }
        const char next = pos + 1 < html.size() ? html[pos + 1] : '\0';
        // An unterminated comment, CDATA section or declaration drops the rest of the input.
        if (next == '!' || next == '?') {
            // Comments run to "-->", declarations and processing instructions to ">".
            size_t close;
            if (html.substr(pos, 4) == "<!--") {
                close = html.find("-->", pos + 4);
                close = close == std::string_view::npos ? html.size() : close + 3;
            } else if (html.substr(pos, 9) == "<![CDATA[") {
                close = html.find("]]>", pos + 9);
                close = close == std::string_view::npos ? html.size() : close + 3;
            } else {
                close = html.find('>', pos);
                close = close == std::string_view::npos ? html.size() : close + 1;
            }
            pos = close;
            continue;
        }
        // '<' opens a tag only when followed by a letter, or by '/' and a letter; otherwise, as in
        // "a < b", it is written as "&lt;".
        const bool startsTag = std::isalpha(static_cast<unsigned char>(next)) ||
                               (next == '/' && pos + 2 < html.size() &&
                                std::isalpha(static_cast<unsigned char>(html[pos + 2])));
        if (!startsTag) {
            out += "&lt;";
            ++pos;
            continue;
        }
        TTag tag;
        const size_t after = ReadTag(html, pos, tag);
        // The rest of the input is dropped, but the elements still open are closed after the loop.
        if (after == std::string_view::npos)
            break; // a tag that never closes: the rest is not text anyone meant to show
        pos = after;
        // Closes the innermost open element of that name together with every kept element opened
        // after it. An end tag with no open match, including one of a dropped element, is
        // discarded.
        if (tag.end) {
            const auto found = std::find(open.rbegin(), open.rend(), tag.name);
            if (found == open.rend())
                continue;
            // `rend - found` is the 1-based position of the match counted from the front, so one
            // less is the number of entries to keep. For example, with open = [div, b, i], "</b>"
            // gives 2 - 1 = 1 and writes "</i></b>", leaving [div].
            const size_t keep = static_cast<size_t>(open.rend() - found) - 1;
            while (open.size() > keep) {
                out += "</" + open.back() + ">";
                open.pop_back();
            }
            continue;
        }
        if (OneOf(std::string_view(tag.name), kRawTextElements)) {
            pos = SkipRawText(html, pos, tag.name);
            continue;
        }
        // Every '<' inside is read as a tag, and only tags of the same name change the depth. An
        // unclosed element, or a tag inside that never closes, drops the rest of the input.
        if (OneOf(std::string_view(tag.name), kDroppedWithContent)) {
            // Skip to the matching end tag, counting nested elements of the same name.
            int depth = 1;
            while (pos < html.size() && depth > 0) {
                const size_t lt = html.find('<', pos);
                if (lt == std::string_view::npos) {
                    pos = html.size();
                    break;
                }
                TTag inner;
                const size_t innerAfter = ReadTag(html, lt, inner);
                if (innerAfter == std::string_view::npos) {
                    pos = html.size();
                    break;
                }
                pos = innerAfter;
                if (inner.name == tag.name)
                    depth += inner.end ? -1 : 1;
            }
            continue;
        }
        // Unknown elements such as form or input lose their tags but keep their text.
        if (!KeptElement(tag.name))
            continue;
        out += '<';
        out += tag.name;
        out += KeptAttributes(tag, baseAddress);
        // Appended after the filtered attributes; a rel from the source is never copied.
        if (tag.name == "a")
            out += " rel=\"noreferrer\"";
        out += '>';
        // Void kept elements (br, hr, img, col) are not pushed, so no end tag is written for them.
        if (!OneOf(std::string_view(tag.name), kVoidElements))
            open.push_back(tag.name);
    }
    // Whatever is still open is closed innermost first, which keeps the output balanced.
    while (!open.empty()) {
        out += "</" + open.back() + ">";
        open.pop_back();
    }
    return out;
}

} // namespace tw
