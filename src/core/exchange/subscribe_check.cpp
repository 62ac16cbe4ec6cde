// Checking an address for the subscribe wizard, and the lookups around subscribing.
#include "exchange/subscribe_check.h"

#include "app/lang_text.h"
#include "app/text_helpers.h"
#include "feeds/feed_encoding.h"
#include "feeds/feed_parser.h"
#include "feeds/json_feed.h"
#include "platform/debug_log.h"
#include "platform/paths.h"

#include <pugixml.hpp>

namespace tw {

namespace {

// The local path an address names: a "file:" address without its scheme, else the text.
std::string LocalPath(std::string_view address) {
    if (StartsWithNoCase(address, "file://"))
        address.remove_prefix(7);
    else if (StartsWithNoCase(address, "file:"))
        address.remove_prefix(5);
    return std::string(address);
}

} // namespace

std::string FeedLinkAddress(std::string_view link) {
    const std::string_view trimmed = TrimBlanks(link);
    if (StartsWithNoCase(trimmed, "feeds://"))
        return "https://" + std::string(trimmed.substr(8));
    if (StartsWithNoCase(trimmed, "feed://"))
        return "http://" + std::string(trimmed.substr(7));
    if (StartsWithNoCase(trimmed, "feed:")) {
        const std::string_view inner = trimmed.substr(5);
        if (IsHttpAddress(inner))
            return std::string(inner);
    }
    // Anything else comes back as it was passed in, surrounding blanks included.
    return std::string(link);
}

bool IsOutlineDocument(std::string_view text, std::string* title) {
    // A UTF-8 byte order mark is dropped before parsing.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    pugi::xml_document document;
    // Without parse_doctype no entity declared by the document is expanded.
    if (!document.load_buffer(text.data(), text.size(), pugi::parse_default))
        return false;
    // One outline element anywhere in the document is enough; it need not be under a body.
    if (!document.select_node("//outline"))
        return false;
    if (title) {
        // The title is emptied first, so a document without a usable head title reports an empty
        // one while still counting as an outline.
        title->clear();
        const pugi::xpath_node head = document.select_node("//head/title");
        if (head) {
            const std::string_view headTitle = TrimBlanks(head.node().text().get());
            if (!headTitle.empty())
                *title = DecodeHTMLEntities(headTitle);
        }
    }
    return true;
}

namespace {

// A web page rather than a feed, an outline or some other text: the first markup, after a
// byte order mark, declarations and comments, opens an HTML document.
bool LooksLikeWebPage(std::string_view text) {
    // The text must first pass LooksLikeHtml. Only then is the first markup itself checked.
    if (!LooksLikeHtml(text))
        return false;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    // Leading comments and processing instructions or declarations are skipped, at most 64 of
    // them. An unterminated one means it is no web page.
    for (int skipped = 0; skipped < 64; ++skipped) {
        text = TrimBlanks(text);
        if (text.starts_with("<!--")) {
            const std::size_t end = text.find("-->");
            if (end == std::string_view::npos)
                return false;
            text.remove_prefix(end + 3);
        } else if (text.starts_with("<?")) {
            const std::size_t end = text.find("?>");
            if (end == std::string_view::npos)
                return false;
            text.remove_prefix(end + 2);
        } else {
            break;
        }
    }
    // Each opening is a case-insensitive prefix test on the first remaining markup.
    for (const std::string_view opening :
         {"<!doctype html", "<html", "<head", "<meta", "<title", "<link", "<body"})
        if (StartsWithNoCase(text, opening))
            return true;
    return false;
}

} // namespace

// Result 1 means a feed with items and -1 a failed download or unreadable address. Result 0 (set
// for a parsed feed without items) is also tested for web pages below.
TAddressCheck CheckSubscribeAddress(std::string_view rawAddress, const TDownloadOptions& options) {
    TAddressCheck check;
    // The address is trimmed before feed: links are turned into web addresses.
    const std::string address = FeedLinkAddress(TrimBlanks(rawAddress));
    std::string outlineCandidate;
    bool haveCandidate = false;
    TFeedDownload download;
    try {
        if (IsHttpAddress(address)) {
            download = DownloadFeed(address, false, false, options);
            if (!download.ok) {
                check.Result = -1;
                check.ErrorMessage = download.errorMessage;
            } else if (download.kind != TFeedDialect::Outline) {
                // XML dialects with a pattern record take title and items from it. A JSON Feed is
                // parsed by its own reader.
                if (const TRegExprRec* record = FindPatterns(download.kind)) {
                    check.Title = ParseChannelFields(*record, download.text, address).title;
                    check.Result = ParseFeedItems(*record, download.text, address).empty() ? 0 : 1;
                } else if (download.kind == TFeedDialect::Json) {
                    if (const auto feed = ParseJsonFeed(download.text, address)) {
                        check.Title = feed->channel.title;
                        check.Result = feed->items.empty() ? 0 : 1;
                    }
                }
            } else {
                // An outline document came back: it can go to the import page as it is.
                outlineCandidate = download.text;
                haveCandidate = true;
            }
        } else {
            // Not a web address: only a file on disk can be an outline.
            check.Result = -1;
            check.ErrorMessage = "Can't download " + address;
            const std::optional<std::string> bytes = ReadWholeFile(LocalPath(address));
            if (bytes) {
                // The file's bytes are decoded to text before the outline test.
                outlineCandidate = DecodeFeedText(*bytes).text;
                haveCandidate = true;
            }
        }
        if (check.Result == 1) {
            check.Kind = std::string(kKindFeed);
            return check;
        }
        // A web page (a site's address instead of its feed's) reads as a feed without items;
        // the feeds it announces are what the user most likely meant.
        if (check.Result == 0 && !haveCandidate && LooksLikeWebPage(download.text)) {
            check.WebPage = true;
            check.Title.clear();
            check.AnnouncedFeeds = DiscoverFeedsInHtml(
                download.text, download.fetchedFrom.empty() ? address : download.fetchedFrom);
            return check;
        }
        std::string title;
        // An outline keeps its text for the import page, titled from its head title.
        if (haveCandidate && IsOutlineDocument(outlineCandidate, &title)) {
            check.Kind = std::string(kKindOutline);
            check.Title = title;
            check.OutlineText = std::move(outlineCandidate);
        } else {
            // Anything else ends with no title, including a feed without items.
            check.Title.clear();
        }
    } catch (const std::exception& error) {
        // An exception keeps the message already set, if any, and clears Kind, so nothing is
        // offered as a feed or outline.
        LogDroppedError("subscribe check",
                        "address check ended early, the wizard shows the reason");
        // The wizard reports what was reached: a failed fetch or "not a feed".
        if (check.ErrorMessage.empty())
            check.ErrorMessage = error.what();
        check.Kind.clear();
    }
    return check;
}

// The walk runs backwards over all nodes, so the last channel in tree order with the address wins.
// The address is compared without regard to case.
TTreeNode* FindChannelByLink(const TChannelTree& tree, std::string_view link) {
    const std::vector<TTreeNode*> items = tree.Items();
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        const TNodeInfo* info = (*it)->Data();
        if (info && info->NodeKind == TNodeKind::Channel && EqualsNoCase(info->Link, link))
            return *it;
    }
    return nullptr;
}

std::string DuplicateChannelQuestion(const TTreeNode& channel) {
    // Names come from each node's record, or its displayed text when it has none.
    const std::string title = channel.Data() ? channel.Data()->Title : channel.Text();
    std::string path;
    // The path is built from the nearest parent outwards, each title inserted in front with a
    // backslash. A channel "News" under "Web\Tech" ends as "(Web\Tech\News)".
    for (const TTreeNode* parent = channel.Parent(); parent; parent = parent->Parent())
        path.insert(0, (parent->Data() ? parent->Data()->Title : parent->Text()) + "\\");
    if (path.empty())
        path = LangText("System", "1003", "(Root)") + "\\";
    std::string question = LangText(
        "fSubscribe", "T1010",
        "The address \"%s\" has already exists in channle list, Do you still want add it?");
    // Only the first "%s" is replaced, with the channel's title.
    const size_t mark = question.find("%s");
    if (mark != std::string::npos)
        question.replace(mark, 2, title);
    return question + "\n(" + path + title + ")";
}

TTreeNode* GroupForStartNode(const TChannelTree& groupTree, const TTreeNode* start) {
    if (!start || !start->Data())
        return nullptr;
    // A folder stands for itself, while a channel or watch stands for its parent folder. One at
    // the top level looks for ID 0.
    std::int64_t groupId = start->Data()->ID;
    if (start->Data()->NodeKind == TNodeKind::Channel ||
        start->Data()->NodeKind == TNodeKind::Watch) {
        const TTreeNode* parent = start->Parent();
        groupId = parent && parent->Data() ? parent->Data()->ID : 0;
    }
    // The first non-channel node of the other tree with that ID is returned.
    for (TTreeNode* node : groupTree.Items()) {
        if (node->Data() && !node->Data()->IsChannel && node->Data()->ID == groupId)
            return node;
    }
    return nullptr;
}

} // namespace tw
