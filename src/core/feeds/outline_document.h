// Loading an outline (OPML) document, or a feed to be read as one, from a local file or a
// web address into a pugixml document. Document type declarations are skipped, so no
// entity, internal or external, is ever expanded and nothing outside the document is read.
#pragma once

#include "feeds/feed_fetch.h"

#include <memory>
#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace tw {

// `address` without "http://" or "https://" (in any letter case) is a local file. An
// address is downloaded with DownloadFeed (re-emit on, `outlineAsFeed` passed on), so a
// feed arrives as clean RSS 2.0 and an outline as it was written. nullptr when the file
// cannot be read, the download fails or answers "unchanged", or the text is not well-formed.
std::unique_ptr<pugi::xml_document> LoadOutlineDocument(std::string_view address,
                                                        bool outlineAsFeed,
                                                        const TDownloadOptions& options = {});

// The text of an outline document in UTF-8, for readers that parse it themselves (the
// import wizard hands it to ReadOpml). An http(s) address is downloaded as it is (no
// re-emit); anything else is a local file, with or without "file://" before its path.
// Throws tw::Error with the download's failure text, "Can't download ADDRESS" or "Can't read
// the file ADDRESS".
std::string LoadOutlineText(std::string_view address, const TDownloadOptions& options = {});

// Parses an outline text that is already UTF-8; nullptr when it is not well-formed.
std::unique_ptr<pugi::xml_document> ParseOutlineText(std::string_view text);

} // namespace tw
