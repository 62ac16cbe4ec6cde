// The read mark of news items by their ids, for callers without a loaded list (the command
// line's mark command): which ids name no item, and marking items read or unread. The news
// list marks its own items through TNewsCommands; both write the same column, so the store's
// triggers queue the changes of a sync account's items either way.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tw {

class TliteDB;

// The ids among `newsIds` that name no news item, in their order, each once.
std::vector<std::int64_t> UnknownItems(TliteDB& db, std::span<const std::int64_t> newsIds);
// Marks the items read (or unread) in the caller's transaction or one of its own; an item
// already in that state is not written, so nothing is queued for it. Returns how many changed.
// Throws DatabaseError (nothing is written then).
int SetItemsRead(TliteDB& db, std::span<const std::int64_t> newsIds, bool read);

} // namespace tw
