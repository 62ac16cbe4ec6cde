// What the update path asks of the user's rules: each channel's new items pass through them on
// the update worker, before the batch goes to the SQL worker, so an item a rule deletes is
// never stored and one it marks read is never counted unread. The rules themselves (their
// conditions, actions and store) live above the feeds layer (rules/rule_set.h); the engine
// sees them only through this interface.
#pragma once

#include "store/news_store.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace tw {

class IArrivalRules {
public:
    virtual ~IArrivalRules() = default;
    // Sets the marks of the channel's new rows (read, label or hidden, starred, deleted,
    // notice) as the enabled rules that apply to the channel decide. Safe to call from several
    // workers at once; never throws (a rule that fails on an item is skipped for it).
    virtual void Apply(std::int64_t channelId, std::string_view channelTitle,
                       std::vector<TNewsRow>& rows) const = 0;
    // True when no rule could act on any item (nothing to apply).
    virtual bool Empty() const = 0;
};

} // namespace tw
