// Subscribing to one feed address (see subscribe.h).
#include "exchange/subscribe.h"

#include "app/text_helpers.h"
#include "exchange/subscribe_check.h"
#include "feeds/feed_parser.h"

#include <optional>

namespace tw {

namespace {

// The root elements of the feed dialects a channel can be made of; a JSON Feed has none.
bool IsFeedRoot(const std::string& root) {
    // Besides the plain names, any root with a namespace prefix ending in ":RDF" counts; the size
    // test keeps a bare ":RDF" out, so "x:RDF" (five characters) passes.
    return root == "rss" || root == "feed" || root == "rdf:RDF" || root == "RDF" ||
           (root.size() > 4 && root.substr(root.size() - 4) == ":RDF");
}

// Only nodes at the top level are searched, and only plain folders (kind Group). The first one
// whose title matches without regard to case is taken.
TTreeNode* TopLevelFolder(TChannelTree& tree, std::string_view name) {
    for (int i = 0; i < tree.Count(); ++i) {
        TTreeNode* node = tree.TopItem(i);
        const TNodeInfo* info = node->Data();
        if (info && info->NodeKind == TNodeKind::Group && EqualsNoCase(info->Title, name))
            return node;
    }
    return nullptr;
}

// Fetches the address once; the channel's fields, or the refusal in `result`.
std::optional<TChannelFields> FetchFeedChannel(std::string_view address,
                                               const TDownloadOptions& options,
                                               TSubscribeResult& result) {
    // The address is downloaded once; a download that asks for a login is not a refusal.
    const TFeedDownload download = DownloadFeed(address, false, false, options);
    if (download.loginNeeded) {
        // A feed behind a login is subscribed all the same; its login is set afterwards in
        // the channel's properties, and its title is the address until then.
        result.loginNeeded = true;
        // Empty fields lead SubscribeToFeed to title the channel with the address, unless the
        // request gives a title, and to give it no description.
        return TChannelFields{};
    }
    if (!download.ok) {
        result.refusal = TSubscribeRefusal::FetchFailed;
        // The download's error text is preferred; when it has none, the response text itself goes
        // to the caller as the reason.
        result.detail = download.errorMessage.empty() ? download.text : download.errorMessage;
        return std::nullopt;
    }
    // A subscription list is refused here, before any feed parsing, so the caller can send it to
    // the import instead.
    if (download.kind == TFeedDialect::Outline) {
        result.refusal = TSubscribeRefusal::SubscriptionList;
        return std::nullopt;
    }
    std::optional<TChannelFields> channel;
    // For XML dialects the root element is checked first, so a page that is not a feed is never
    // handed to the parser. A parse that yields nothing also ends as NotAFeed.
    if (download.kind == TFeedDialect::Json || IsFeedRoot(RootElementName(download.text)))
        channel = ParseFeedChannel(download.kind, download.text, address);
    if (!channel)
        result.refusal = TSubscribeRefusal::NotAFeed;
    return channel;
}

} // namespace

TSubscribeResult SubscribeToFeed(TDataModule& dm, const TTreeSettings& settings, TChannelTree& tree,
                                 const TSubscribeRequest& request,
                                 const TSubscribeOptions& options) {
    TSubscribeResult result;
    // Every refusal up to the folder step returns before anything is written to the store or the
    // tree.
    if (request.address.empty()) {
        result.refusal = TSubscribeRefusal::NoAddress;
        return result;
    }
    if (!options.allowDuplicate) {
        // The lookup compares addresses without regard to case and returns the last matching
        // channel in tree order.
        if (TTreeNode* existing = FindChannelByLink(tree, request.address)) {
            result.refusal = TSubscribeRefusal::AlreadySubscribed;
            result.existing = existing;
            return result;
        }
    }
    TChannelFields fields;
    // Without fetch the fields stay empty, so the title falls back to the address and there is no
    // description.
    if (options.fetch) {
        std::optional<TChannelFields> fetched =
            FetchFeedChannel(request.address, options.download, result);
        if (!fetched)
            return result;
        fields = std::move(*fetched);
    }

    // A folder name takes precedence over an ID. The folder made for it is a top-level folder,
    // matching the search in TopLevelFolder.
    if (!request.folder.name.empty()) {
        result.folder = TopLevelFolder(tree, request.folder.name);
        if (!result.folder)
            result.folder = AddTreeNode(
                dm, settings, tree,
                {.kind = TNodeKind::Group, .title = request.folder.name, .direct = true});
        if (!result.folder) {
            result.refusal = TSubscribeRefusal::FolderNotStored;
            return result;
        }
    } else if (request.folder.id > 0) {
        // When the ID finds no node, the folder stays nullptr and the channel goes to the top
        // level.
        result.folder = FindNodeByID(tree, request.folder.id, false);
    }

    // A title of only blanks counts as none. The fetched feed's title is used, else the address;
    // for example, "  " with no fetch gives the address.
    std::string_view title = TrimBlanks(request.title);
    if (title.empty())
        title = fields.title.empty() ? request.address : std::string_view(fields.title);
    result.channel = AddTreeNode(dm, settings, tree,
                                 {.kind = TNodeKind::Channel,
                                  .parent = result.folder,
                                  .title = title,
                                  .link = request.address,
                                  .description = fields.description,
                                  .direct = true});
    // A folder created above is kept even when the channel's row fails.
    if (!result.channel)
        result.refusal = TSubscribeRefusal::NotStored;
    return result;
}

} // namespace tw
