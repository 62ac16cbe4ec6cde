#include "app/html_tree.h"

#include <climits>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

namespace tw {
namespace {

// Deeper nesting than any real page; keeps the recursive copy below safe on hostile input.
constexpr int kMaxDepth = 256;

struct TDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

std::string ToText(const xmlChar* text) {
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

void CopyChildren(const xmlNode* first, THtmlNode& into, int depth) {
    for (const xmlNode* node = first; node; node = node->next) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            THtmlNode text;
            text.text = ToText(node->content);
            into.children.push_back(std::move(text));
        } else if (node->type == XML_ELEMENT_NODE && depth < kMaxDepth) {
            THtmlNode element;
            element.name = LowerAscii(ToText(node->name));
            for (const xmlAttr* attr = node->properties; attr; attr = attr->next) {
                xmlChar* value = xmlNodeListGetString(node->doc, attr->children, 1);
                element.attributes.emplace_back(LowerAscii(ToText(attr->name)), ToText(value));
                xmlFree(value);
            }
            CopyChildren(node->children, element, depth + 1);
            into.children.push_back(std::move(element));
        }
    }
}

} // namespace

const std::string* THtmlNode::Attribute(std::string_view attributeName) const {
    for (const auto& [key, value] : attributes)
        if (key == attributeName)
            return &value;
    return nullptr;
}

std::string THtmlNode::InnerText() const {
    if (!IsElement() && !text.empty())
        return text;
    std::string joined;
    for (const THtmlNode& child : children)
        joined += child.InnerText();
    return joined;
}

THtmlNode ParseHtml(std::string_view html, const THtmlParseOptions& options) {
    THtmlNode root;
    if (html.empty() || html.size() > static_cast<size_t>(INT_MAX))
        return root;
    const int flags = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                      HTML_PARSE_NONET | HTML_PARSE_NOBLANKS;
    std::unique_ptr<xmlDoc, TDocFree> doc(
        htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr,
                       options.encoding.empty() ? nullptr : options.encoding.c_str(), flags));
    if (doc)
        CopyChildren(doc->children, root, 0);
    return root;
}

} // namespace tw
