#include "app/html_tree.h"

#include <climits>
#include <cstring>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

namespace tw {
namespace {

// Deeper nesting than any real page; keeps every recursive walk of the tree (the copy's
// destructor, ForEachElement, InnerText) safe on hostile input.
constexpr int kMaxDepth = kMaxHtmlDepth;

struct TContextFree {
    void operator()(xmlParserCtxt* context) const {
        if (context->myDoc)
            xmlFreeDoc(context->myDoc);
        xmlFreeParserCtxt(context);
    }
};

std::string LowerAscii(const xmlChar* text) {
    std::string lower = text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

bool IsBlankText(std::string_view text) {
    return text.find_first_not_of(" \t\r\n\f") == std::string_view::npos;
}

// Builds the tree from the parser's events. The parser reports a properly nested stream of
// start and end events; the builder follows it, with one correction: libxml2 nests an
// unclosed <dt> or <dd> in the one before it (a browser's bookmark export leaves every <dt>
// open, so a folder of 10,000 entries would be 10,000 levels deep), where browsers end the
// open item and make the new one its sibling. The builder does the same, so the parser may
// still consider an element open that the tree has already closed.
class TTreeBuilder {
public:
    explicit TTreeBuilder(THtmlNode& root) { open_.push_back({&root, kNoEvent}); }

    void Start(const xmlChar* rawName, const xmlChar** attributes) {
        // Every start event has its end event later; remember whether it still has a node.
        events_.push_back(true);
        std::string name = LowerAscii(rawName);
        if (name == "dt" || name == "dd")
            CloseOpenListItem();
        if (static_cast<int>(open_.size()) > kMaxDepth) {
            tooDeep_ = true;
            events_.back() = false;
            return;
        }
        THtmlNode& element = Top().children.emplace_back();
        element.name = std::move(name);
        for (const xmlChar** at = attributes; at && at[0]; at += 2) {
            element.attributes.emplace_back(
                LowerAscii(at[0]),
                at[1] ? std::string(reinterpret_cast<const char*>(at[1])) : std::string());
        }
        open_.push_back({&element, events_.size() - 1});
    }

    void End() {
        if (events_.empty())
            return;
        const std::size_t event = events_.size() - 1;
        const bool hasNode = events_.back();
        events_.pop_back();
        // Elements the parser ended before this one are ended in the tree too, so the node
        // of this event is the innermost open one.
        if (hasNode && open_.size() > 1 && open_.back().event == event)
            open_.pop_back();
    }

    void Text(const xmlChar* text, int length) {
        if (length <= 0)
            return;
        const std::string_view part(reinterpret_cast<const char*>(text),
                                    static_cast<std::size_t>(length));
        THtmlNode& parent = Top();
        // Blanks between the document's head elements mean nothing.
        if (IsBlankText(part) &&
            (open_.size() == 1 || parent.name == "html" || parent.name == "head"))
            return;
        // The parser may report one text in several parts.
        if (!parent.children.empty() && !parent.children.back().IsElement())
            parent.children.back().text.append(part);
        else
            parent.children.emplace_back().text.assign(part);
    }

    bool TooDeep() const { return tooDeep_; }

private:
    static constexpr std::size_t kNoEvent = static_cast<std::size_t>(-1);

    struct TOpen {
        THtmlNode* node; // stays valid: only the innermost open node gets children
        std::size_t event;
    };

    THtmlNode& Top() { return *open_.back().node; }

    // A new <dt> or <dd> ends the open <dt> or <dd> of the same list, with whatever is
    // still open inside it. The search stops at the list itself, or at any element that
    // starts a list, table or section of its own, as browsers' scope rules do.
    void CloseOpenListItem() {
        for (std::size_t i = open_.size(); i-- > 1;) {
            const std::string& name = open_[i].node->name;
            if (name == "dt" || name == "dd") {
                for (std::size_t j = i; j < open_.size(); ++j)
                    events_[open_[j].event] = false;
                open_.resize(i);
                return;
            }
            if (name == "dl" || name == "ul" || name == "ol" || name == "li" ||
                name == "table" || name == "td" || name == "th" || name == "body" ||
                name == "html" || name == "blockquote" || name == "object")
                return;
        }
    }

    // The open nodes, outermost (the document) first.
    std::vector<TOpen> open_;
    // One entry per start event the parser has not yet ended: whether its node is still open.
    std::vector<bool> events_;
    bool tooDeep_ = false;
};

TTreeBuilder& BuilderOf(void* context) {
    return *static_cast<TTreeBuilder*>(static_cast<htmlParserCtxt*>(context)->_private);
}

void OnStart(void* context, const xmlChar* name, const xmlChar** attributes) {
    TTreeBuilder& builder = BuilderOf(context);
    builder.Start(name, attributes);
    if (builder.TooDeep())
        xmlStopParser(static_cast<htmlParserCtxt*>(context));
}

void OnEnd(void* context, const xmlChar*) {
    BuilderOf(context).End();
}

void OnText(void* context, const xmlChar* text, int length) {
    BuilderOf(context).Text(text, length);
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
    // Set up as htmlReadMemory does (which reads undeclared text as UTF-8), with our own
    // event handlers.
    xmlInitParser();
    std::unique_ptr<xmlParserCtxt, TContextFree> context(
        xmlCreateMemoryParserCtxt(html.data(), static_cast<int>(html.size())));
    if (!context || !context->sax)
        throw HtmlError("the HTML parser could not be started (out of memory)");
    // Events instead of libxml2's own tree: its tree builder stops the whole document at 256
    // levels, and it nests unclosed list items (see TTreeBuilder).
    std::memset(context->sax, 0, sizeof(htmlSAXHandler));
    context->sax->initialized = 1;
    context->sax->startElement = OnStart;
    context->sax->endElement = OnEnd;
    context->sax->characters = OnText;
    context->sax->cdataBlock = OnText; // the text of <script> and <style>
    TTreeBuilder builder(root);
    context->_private = &builder;
    htmlCtxtUseOptions(context.get(), HTML_PARSE_RECOVER | HTML_PARSE_NOERROR |
                                          HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    context->html = 1;
    if (!options.encoding.empty()) {
        if (xmlCharEncodingHandler* handler = xmlFindCharEncodingHandler(options.encoding.c_str())) {
            xmlSwitchToEncoding(context.get(), handler);
            if (context->input->encoding)
                xmlFree(const_cast<xmlChar*>(context->input->encoding));
            context->input->encoding =
                xmlStrdup(reinterpret_cast<const xmlChar*>(options.encoding.c_str()));
        }
    }
    htmlParseDocument(context.get());
    if (builder.TooDeep())
        throw HtmlError("the HTML nests elements more than " + std::to_string(kMaxHtmlDepth) +
                        " levels deep; documents that deep are not read");
    return root;
}

} // namespace tw
