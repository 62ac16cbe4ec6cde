// Reading and writing OPML subscription lists on pugixml.
#include "exchange/opml.h"

#include "app/lang_text.h"
#include "app/text_helpers.h"
#include "browse/channel_tree_store.h"
#include "feeds/feed_encoding.h"
#include "platform/paths.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <pugixml.hpp>
#include <sstream>
#include <vector>

namespace tw {

namespace {

// These values are used when a feed outline has no TTL or maxnews attribute, or a blank one.
constexpr int kDefaultOpmlInterval = 120;
constexpr int kDefaultOpmlMaxNews = 500;

// 1-based line and column of a byte offset.
std::pair<long, long> LineAndColumn(std::string_view text, std::ptrdiff_t offset) {
    const size_t end =
        std::min(text.size(), static_cast<size_t>(std::max<std::ptrdiff_t>(0, offset)));
    long line = 1;
    size_t lineStart = 0;
    for (size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    return {line, static_cast<long>(end - lineStart) + 1};
}

// The attribute in its usual spelling, else in any letter case. Empty when absent or blank
// (nothing but spaces and control characters).
std::string OutlineAttribute(const pugi::xml_node& node, const char* name) {
    // The exact spelling is tried first. Otherwise the first attribute whose name matches without
    // regard to case is taken in document order, so "XMLURL" is found for "xmlUrl".
    pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute) {
        for (pugi::xml_attribute candidate : node.attributes()) {
            if (EqualsNoCase(candidate.name(), name)) {
                attribute = candidate;
                break;
            }
        }
    }
    if (!attribute)
        return {};
    const std::string_view value = attribute.value();
    if (TrimBlanks(value).empty())
        return {};
    // A non-blank value is returned untrimmed. Callers trim where needed; the description is kept
    // as written.
    return std::string(value);
}

// `node` when it is an element, else its first following sibling that is one.
pugi::xml_node FirstElement(pugi::xml_node node) {
    // Text, comments and processing instructions are skipped. Every element is read, not only
    // "outline" elements.
    while (node && node.type() != pugi::node_element)
        node = node.next_sibling();
    return node;
}

// CheckDepth must run before ReadChildren. text_ is a view of the caller's string, which must
// outlive the reader.
class TOpmlReader {
public:
    TOpmlReader(TChannelTree& tree, std::string_view text, std::string sourceName)
        : tree_(tree), text_(text), sourceName_(std::move(sourceName)),
          blankTitle_(LangText("System", "1002", "Blank")) {}

    // Every element below `body`, in document order, each under the node of its parent
    // element. The walk keeps its own list of open elements, so the program's stack does
    // not grow with the nesting.
    void ReadChildren(const pugi::xml_node& body) {
        struct OpenElement {
            pugi::xml_node element;
            TTreeNode* node; // the node read from it
        };
        // The last entry of open is the element whose children are being read, and its node is the
        // parent for them.
        std::vector<OpenElement> open;
        pugi::xml_node element = FirstElement(body.first_child());
        for (;;) {
            // Past the last child: on with the next sibling of the nearest open element.
            while (!element) {
                if (open.empty())
                    return;
                // The sibling is taken before the pop. After the pop, the new last entry is that
                // sibling's parent.
                element = FirstElement(open.back().element.next_sibling());
                open.pop_back();
            }
            // Each element is pushed even when it has no children. For body/a/b with c as a's
            // sibling: a is read at the top level and b below a. Then b's and a's entries are
            // popped, and c is read at the top level.
            TTreeNode* node = ReadOutline(element, open.empty() ? nullptr : open.back().node);
            open.push_back({element, node});
            element = FirstElement(element.first_child());
        }
    }

    // Rejects a document whose outlines nest deeper than kMaxOutlineDepth before anything
    // is read, so a rejected document leaves the tree empty.
    void CheckDepth(const pugi::xml_node& body) const {
        // The depth of body's children is 1. The walk goes to the first child when there is one,
        // else to the next sibling, climbing through parents while none is left.
        size_t depth = 1;
        pugi::xml_node element = FirstElement(body.first_child());
        while (element) {
            if (depth > kMaxOutlineDepth) {
                const auto [line, column] = LineAndColumn(text_, element.offset_debug());
                throw TOpmlError(sourceName_ + ": line " + std::to_string(line) +
                                 ": outlines are nested more than " +
                                 std::to_string(kMaxOutlineDepth) + " levels deep");
            }
            if (pugi::xml_node child = FirstElement(element.first_child())) {
                element = child;
                ++depth;
                continue;
            }
            pugi::xml_node next = FirstElement(element.next_sibling());
            // Stopping at depth 1 keeps the climb inside body.
            while (!next && depth > 1) {
                element = element.parent();
                --depth;
                next = FirstElement(element.next_sibling());
            }
            element = next;
        }
    }

private:
    TTreeNode* ReadOutline(const pugi::xml_node& outline, TTreeNode* parent) {
        auto info = std::make_unique<TNodeInfo>();
        // The type is compared with its exact letter case, so "RSS" does not make a feed channel.
        const std::string type = OutlineAttribute(outline, "type");
        // The text attribute is preferred over title. When both are blank, the localized
        // System/1002 text is used and StandInTitle is set.
        std::string title(TrimBlanks(OutlineAttribute(outline, "text")));
        if (title.empty())
            title = std::string(TrimBlanks(OutlineAttribute(outline, "title")));
        if (title.empty()) {
            title = blankTitle_;
            info->StandInTitle = true;
        }
        info->Title = title;
        // Feed channels always get AutoUpdate on and DownTime 0; no autoupdate attribute is read.
        if (type == "rss" || type == "webfeed") {
            info->NodeKind = TNodeKind::Channel;
            info->IsChannel = true;
            info->Link = std::string(TrimBlanks(OutlineAttribute(outline, "xmlUrl")));
            info->Interval = WholeNumber(outline, "TTL", kDefaultOpmlInterval);
            info->MaxNews = WholeNumber(outline, "maxnews", kDefaultOpmlMaxNews);
            info->Description = OutlineAttribute(outline, "description");
            info->DownTime = 0;
            info->AutoUpdate = true;
        } else {
            // A link comes from xmlUrl, else from the opml attribute. Without a type, a link makes
            // the node an OutlineGroup, and no link makes it a plain Group.
            info->Link = std::string(TrimBlanks(OutlineAttribute(outline, "xmlUrl")));
            if (info->Link.empty())
                info->Link = std::string(TrimBlanks(OutlineAttribute(outline, "opml")));
            if (!type.empty())
                info->NodeKind = NodeKindFromName(type, TNodeKind::Group);
            else
                info->NodeKind = info->Link.empty() ? TNodeKind::Group : TNodeKind::OutlineGroup;
            info->IsChannel = false;
        }
        const int image = NodeKindImage(info->NodeKind);
        // The tree takes ownership of info, and the icon follows the node kind.
        return tree_.AddChild(parent, std::move(info), std::move(title), image);
    }

    // The attribute as a whole number; `fallback` when it is absent.
    int WholeNumber(const pugi::xml_node& outline, const char* name, int fallback) {
        const std::string raw = OutlineAttribute(outline, name);
        if (raw.empty())
            return fallback;
        // raw is not blank, so the trimmed text is never empty and front() is valid.
        std::string_view text = TrimBlanks(raw);
        // from_chars rejects a leading '+', so it is skipped here; a '-' is parsed. For example, "
        // +90 " gives 90.
        if (text.front() == '+')
            text.remove_prefix(1);
        int value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // Trailing characters, such as "90m", and values out of the int range both end in the
        // error below.
        if (error == std::errc() && end == text.data() + text.size())
            return value;
        const auto [line, column] = LineAndColumn(text_, outline.offset_debug());
        throw TOpmlError(sourceName_ + ": line " + std::to_string(line) + ": " + name +
                         " is not a whole number: \"" + raw + "\"");
    }

    TChannelTree& tree_;
    std::string_view text_;
    std::string sourceName_;
    std::string blankTitle_;
};

// The document's text in UTF-8, without a byte-order mark.
std::string LoadSourceText(std::string_view source, bool sourceIsText,
                           const TDownloadOptions& options) {
    if (sourceIsText) {
        // Given text is taken as UTF-8 without decoding; only a leading mark is removed.
        if (source.substr(0, 3) == "\xEF\xBB\xBF")
            source.remove_prefix(3);
        return std::string(source);
    }
    const std::string address(TrimBlanks(source));
    if (IsHttpAddress(TrimBlanks(address))) {
        const TFeedDownload download = DownloadFeed(address, false, false, options);
        // An unchanged download carries no text, so it counts as a failure too. The downloader's
        // own message is preferred.
        if (!download.ok || download.unchanged) {
            throw TOpmlError(!download.errorMessage.empty()
                                 ? download.errorMessage
                                 : "Can't download the outline document " + address);
        }
        return download.text;
    }
    const std::optional<std::string> bytes = ReadWholeFile(std::string(source));
    if (!bytes)
        throw TOpmlError("Can't read the file " + std::string(source));
    // File bytes are decoded into UTF-8 by the feed decoder.
    return DecodeFeedText(*bytes).text;
}

// The file name without folder and extension.
std::string DocumentTitle(const std::string& fileName) {
    // With no '/', find_last_of yields npos and npos + 1 wraps to 0, so the whole name is kept.
    // "dir/My Feeds.opml" gives "My Feeds". "a.b.opml" gives "a.b", and ".opml" stays whole.
    std::string name = fileName.substr(fileName.find_last_of('/') + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

void AppendOutline(pugi::xml_node parent, const TTreeNode& node) {
    const TNodeInfo* info = node.Data();
    // A node without data is skipped together with everything below it.
    if (!info)
        return;
    // Channels are written with their feed attributes and without children.
    if (info->IsChannel) {
        pugi::xml_node outline = parent.append_child("outline");
        outline.append_attribute("title") = info->Title.c_str();
        outline.append_attribute("text") = info->Title.c_str();
        outline.append_attribute("type") = "rss";
        outline.append_attribute("xmlUrl") = info->Link.c_str();
        outline.append_attribute("autoupdate") = info->AutoUpdate ? "true" : "false";
        outline.append_attribute("maxnews") = std::to_string(info->MaxNews).c_str();
        outline.append_attribute("TTL") = std::to_string(info->Interval).c_str();
        return;
    }
    // Kinds not listed here are left out together with their whole branch.
    switch (info->NodeKind) {
    case TNodeKind::Group:
    case TNodeKind::OutlineGroup:
    case TNodeKind::WebSearch:
    case TNodeKind::Channel:
        break;
    default:
        // Watches, labels and favorites belong to this reader alone.
        return;
    }
    pugi::xml_node outline = parent.append_child("outline");
    outline.append_attribute("title") = info->Title.c_str();
    outline.append_attribute("text") = info->Title.c_str();
    outline.append_attribute("type") = std::string(NodeKindName(info->NodeKind)).c_str();
    if (!info->Link.empty())
        outline.append_attribute("xmlUrl") = info->Link.c_str();
    for (int i = 0; i < node.Count(); ++i)
        AppendOutline(outline, *node.Item(i));
}

} // namespace

bool ReadOpml(TChannelTree& tree, std::string_view source, bool sourceIsText,
              const TDownloadOptions& options) {
    // The tree is cleared first. A failure while downloading, parsing or checking depth leaves it
    // empty. An error while reading keeps the nodes added before it.
    ClearChannelTree(tree);
    const std::string text = LoadSourceText(source, sourceIsText, options);
    const std::string sourceName =
        sourceIsText ? std::string("The outline document") : std::string(TrimBlanks(source));

    // parse_default leaves out parse_doctype: a document type declaration is skipped and
    // references to the entities it declares stay as written.
    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        const auto [line, column] = LineAndColumn(text, parsed.offset);
        throw TOpmlError(sourceName + ": line " + std::to_string(line) + ", column " +
                         std::to_string(column) + ": " + parsed.description());
    }
    // "//body" finds the first body element anywhere in the document. A document without one
    // returns false with an empty tree.
    const pugi::xpath_node body = document.select_node("//body");
    if (!body)
        return false;
    TOpmlReader reader(tree, text, sourceName);
    reader.CheckDepth(body.node());
    // EndUpdate runs on both paths, so each BeginUpdate is matched even when reading throws.
    tree.BeginUpdate();
    try {
        reader.ReadChildren(body.node());
    } catch (...) {
        tree.EndUpdate();
        throw;
    }
    tree.EndUpdate();
    return true;
}

std::string OpmlDocumentText(const TChannelTree& tree, const TTreeNode* start,
                             const std::string& title) {
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "utf-8";
    pugi::xml_node opml = document.append_child("opml");
    opml.append_attribute("version") = "1.1";
    // Set as text, so characters such as '&' in the name are escaped.
    opml.append_child("head").append_child("title").text().set(title.c_str());
    pugi::xml_node body = opml.append_child("body");
    // With a start node only its branch is written; otherwise every top-level node is written.
    if (start) {
        AppendOutline(body, *start);
    } else {
        for (int i = 0; i < tree.Count(); ++i)
            AppendOutline(body, *tree.TopItem(i));
    }
    std::ostringstream out;
    // Nested elements are indented by two spaces.
    document.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

void WriteOpml(const TChannelTree& tree, const TTreeNode* start, const std::string& fileName) {
    // The head title is taken from the file name without folder and extension.
    WriteFileAtomically(fileName, OpmlDocumentText(tree, start, DocumentTitle(fileName)));
}

} // namespace tw
