// Rules on stored news: which stored items a rule would match now (Test, `rule test`), and
// applying one rule or all enabled ones to the stored items of the channels they cover (Run on
// existing news, `rule run`), one transaction per channel, with progress and stop between
// channels. Hidden items are neither listed nor acted on. The fuller text in news_content is
// matched with the description.
//
// On a sync account's items the read mark and the star change as the user's do, so the
// store's triggers queue them for the service; "delete" hides such an item and marks it read,
// since the service keeps it. A local item a rule deletes leaves its title key in
// rule_deleted, so the next update does not bring it back. Notices are not shown for stored
// items.
#pragma once

#include "platform/date_time.h"
#include "rules/rule.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tw {

class TliteDB;

// One stored item a rule matches.
struct TRuleMatchItem {
    std::int64_t newsId = 0;
    std::int64_t channelId = 0;
    std::string title;        // plain text
    std::string channelTitle; // plain text
    TDateTime pubTime = 0;
    bool read = false;
};

// The stored items the rule matches now (whether it is enabled or not), newest first; at most
// `limit` when above 0. Changes nothing. Throws Error when a pattern does not compile.
std::vector<TRuleMatchItem> TestRule(TliteDB& db, const TRule& rule, std::size_t limit = 0);

// Told after each channel: channels done, of how many. False stops the run after that channel
// (what was done stays).
using TRuleRunProgress = std::function<bool(int done, int total)>;

struct TRuleRunResult {
    std::int64_t examined = 0; // items looked at
    std::int64_t matched = 0;  // items some rule matched
    std::int64_t changed = 0;  // items whose state changed
    std::int64_t deleted = 0;  // items deleted (or, of an account, hidden)
    int channels = 0;          // channels done
    int skipped = 0;           // rule-and-item pairs skipped at a search limit
    bool stopped = false;
};

// Applies `rules` (in their order; disabled ones are left out) to the stored items of the
// channels they cover. Throws DatabaseError when a channel's transaction fails (the channels
// before it stay done).
TRuleRunResult RunRules(TliteDB& db, const std::vector<TRule>& rules,
                        const TRuleRunProgress& progress = {});

} // namespace tw
