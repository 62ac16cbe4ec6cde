// Subscription lists as OPML documents: reading one (a file, a web address or the text
// itself) into a channel tree of records, and writing part or all of a channel tree as one.
// Reading only fills a tree; nothing reaches the store here (opml_import.h does that).
//
// Documents are parsed with pugixml and no entity declared in a document type declaration
// is ever expanded, so a document cannot pull in other files or grow without bound.
#pragma once

#include "browse/channel_tree.h"
#include "feeds/feed_fetch.h"
#include "platform/errors.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tw {

// A document that cannot be read: a file that cannot be opened, a failed download, text that
// is not well-formed XML, outlines nested deeper than kMaxOutlineDepth, or a TTL or maxnews
// value that is not a whole number. The message names the source and, for the last three,
// the line and the reason.
class TOpmlError : public Error {
public:
    using Error::Error;
};

// The deepest nesting of outlines a document may have (the body's children are level 1).
// Deeper documents are refused whole: nothing useful is that deep, and every walk of a tree
// (the import, the wizard's views, the writer) would otherwise go as deep.
inline constexpr size_t kMaxOutlineDepth = 256;

// Empties `tree` and fills it from the document. With `sourceIsText` the source is the
// document itself; otherwise it is a file path or an http/https address. Every element
// below the first "body" becomes a node under the node of its parent element:
//   - type "rss" or "webfeed" (exactly): a channel (kind 14) with Link from xmlUrl,
//     Interval from TTL (120), MaxNews from maxnews (500), Description from description;
//   - any other element: a folder whose Link is xmlUrl, else opml, and whose kind is the
//     kind word of its type (unknown words 0), or without a type 1 when it has a Link, else 0.
// The title is text, else title, trimmed; the language text System/1002 ("Blank") when both
// are blank, and the node's StandInTitle is then set. Attribute names match in their usual spelling first, then in any letter case
// (some writers use "xmlurl"). Returns false, leaving the tree empty, when the document
// has no "body". Throws TOpmlError as described there; a document nested too deeply leaves
// the tree empty, a bad number ends reading at its outline and the nodes read before it stay
// in the tree.
bool ReadOpml(TChannelTree& tree, std::string_view source, bool sourceIsText,
              const TDownloadOptions& options = {});

// Writes `start` with everything below it, or every top-level node of `tree` in order when
// `start` is nullptr, as an OPML 1.1 document in UTF-8 to `fileName` (replacing it). The
// head's title is the file name without folder and extension. Channels are written with
// title, text, type "rss", xmlUrl, autoupdate, maxnews and TTL; folders of kinds 0, 1 and 2
// with title, text, type and xmlUrl (when they have a link) followed by their children.
// Nodes of other kinds (the Watches folder, watches, labels, favorites) are left out with
// everything below them. Throws tw::Error when the file cannot be written.
void WriteOpml(const TChannelTree& tree, const TTreeNode* start, const std::string& fileName);

// The document WriteOpml writes, as text, with `title` in the head.
std::string OpmlDocumentText(const TChannelTree& tree, const TTreeNode* start,
                             const std::string& title);

} // namespace tw
