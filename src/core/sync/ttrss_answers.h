// Reading the answers of a Tiny Tiny RSS installation's JSON API: the envelope every answer
// comes in ({"seq":…, "status":0|1, "content":…}), the login's session id, the API level,
// categories, feeds, headlines and articles, and the subscribe answer. Pure functions over
// the answer's text; no network (ttrss_service.h sends the requests).
//
// Every function throws TSyncError of kind NotTheApi when the text is not what the API sends,
// and nothing else: the text comes from a server and may be anything.
#pragma once

#include "sync/sync_service.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// The error an answer carries ("NOT_LOGGED_IN", "LOGIN_ERROR", "API_DISABLED",
// "INCORRECT_USAGE", …); empty for an answer with status 0. An error answer without a code
// reads as "UNKNOWN".
std::string TtrssErrorCode(std::string_view text);

std::string ParseTtrssSession(std::string_view text);
int ParseTtrssApiLevel(std::string_view text);
// The user's own categories (ids above 0): the special ones (Uncategorized, Special, Labels)
// are not folders.
std::vector<TRemoteFolder> ParseTtrssCategories(std::string_view text);
// Real feeds only (ids above 0); a feed in category 0 is at the account's top.
std::vector<TRemoteSubscription> ParseTtrssFeeds(std::string_view text);
// Headlines and articles share their fields: id, feed_id, title, link, author, content,
// updated, unread, marked, attachments.
std::vector<TRemoteItem> ParseTtrssHeadlines(std::string_view text);

// The subscribe answer: the new (or already subscribed) feed's id, or a TSyncError of kind
// Server saying why the installation did not subscribe.
std::int64_t ParseTtrssSubscribe(std::string_view text);

} // namespace tw
