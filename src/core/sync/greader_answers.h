// Reading the answers of a Google Reader API service: the ClientLogin text, the edit token,
// the subscription and tag lists, pages of item ids, item contents and the quick-add answer.
// Pure functions over the answer's text; no network (greader_service.h sends the requests).
//
// Every function throws TSyncError of kind NotTheApi when the text is not what the API sends
// (not JSON, a JSON value of the wrong shape or type, a number out of range), and nothing
// else: the text comes from a server and may be anything.
//
// Stream ids are kept as the service spells them, but a label or state of a numbered user
// ("user/1/label/Tech") is written with the "-" that stands for the signed-in user
// ("user/-/label/Tech"), which every service also accepts, so ids compare equal whoever
// wrote them.
#pragma once

#include "sync/sync_service.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

inline constexpr std::string_view kGReaderItemTagPrefix = "tag:google.com,2005:reader/item/";
inline constexpr std::string_view kGReaderLabelPrefix = "user/-/label/";
inline constexpr std::string_view kGReaderReadingList = "user/-/state/com.google/reading-list";
inline constexpr std::string_view kGReaderReadState = "user/-/state/com.google/read";
inline constexpr std::string_view kGReaderStarredState = "user/-/state/com.google/starred";

// The Auth value of a ClientLogin answer ("SID=…\nLSID=…\nAuth=…").
std::string ParseClientLogin(std::string_view text);
// The edit token (one word of text).
std::string ParseEditToken(std::string_view text);

std::vector<TRemoteSubscription> ParseSubscriptionList(std::string_view json);
// The folders of a tag list: its labels, without the item tags a service marks as "tag".
std::vector<TRemoteFolder> ParseTagList(std::string_view json);
TItemIdPage ParseItemIds(std::string_view json);
std::vector<TRemoteItem> ParseItemContents(std::string_view json);
// The new subscription's stream id from a quick-add answer; a TSyncError of kind Server
// when the service found no feed there.
std::string ParseQuickAdd(std::string_view json);

// An item id in either form: decimal (signed, or above 2^63 as the unsigned value of the same
// 64 bits) or "tag:google.com,2005:reader/item/" and up to 16 hexadecimal digits. std::nullopt
// when the text is neither.
std::optional<std::int64_t> ParseItemId(std::string_view text);
// The long form of an id: the prefix and 16 lower-case hexadecimal digits.
std::string ItemIdTagForm(std::int64_t id);

// "user/<anyone>/label/X" and "user/<anyone>/state/…" as "user/-/…"; other ids unchanged.
std::string NormalizedStreamId(std::string_view id);
// "Tech" for "user/-/label/Tech"; empty when the id is not a label.
std::string LabelTitle(std::string_view id);

} // namespace tw
