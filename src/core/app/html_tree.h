// A read-only element tree of an HTML document, built by libxml2's HTML parser, for code
// that must read what a page or a browser export says (bookmark files, a home page's icon
// links, announced feeds) rather than cut strings out of markup. The parser recovers from
// broken markup the way browsers do: unclosed elements, implied <p>/<dt>, upper-case names,
// quoted or bare attribute values in any order. Unclosed <dt> and <dd> items are siblings,
// as browsers read them, so a bookmark export's folder of many entries stays flat.
#pragma once

#include "platform/errors.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw {

struct THtmlNode {
    // Lower-case element name; empty for a text node.
    std::string name;
    // A text node's text, UTF-8 with references decoded; empty for elements.
    std::string text;
    // Attributes in document order; names lower-case, values decoded UTF-8.
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<THtmlNode> children;

    bool IsElement() const { return !name.empty(); }
    // The value of the attribute `name` (lower-case), or nullptr when the element has none.
    const std::string* Attribute(std::string_view attributeName) const;
    // The text of this node and everything below it, joined in document order.
    std::string InnerText() const;
    // Calls `visit` for every element below this node, depth first in document order.
    template <typename Visit> void ForEachElement(Visit&& visit) const {
        for (const THtmlNode& child : children) {
            if (!child.IsElement())
                continue;
            visit(child);
            child.ForEachElement(visit);
        }
    }
};

struct THtmlParseOptions {
    // The document's encoding when the caller knows it (from the HTTP header); empty lets
    // the parser read the page's <meta charset> and fall back to UTF-8.
    std::string encoding;
};

// The deepest nesting of elements ParseHtml reads (the document's <html> is level 1).
inline constexpr int kMaxHtmlDepth = 256;

// A document the tree cannot hold: elements nested deeper than kMaxHtmlDepth. The message
// names the limit.
class HtmlError : public Error {
public:
    using Error::Error;
};

// Parses `html` into a tree whose root is the document (an unnamed node whose element
// children are normally a single <html>). Every element and text of the document is in the
// tree: a document nested deeper than kMaxHtmlDepth is refused whole with HtmlError rather
// than read in part, so a hostile page cannot exhaust the stack and nothing is dropped
// unnoticed. An empty or unreadable document gives a root without children.
THtmlNode ParseHtml(std::string_view html, const THtmlParseOptions& options = {});

} // namespace tw
