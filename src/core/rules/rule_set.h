// The rules as they run: each compiled once, its scope turned into the set of channels it
// covers (a folder covers every channel below it, at any depth), in their order. Deciding what
// the rules do to one item (Evaluate) is here, and so is the arrival path's use of it (Apply on
// a channel's new rows, on the update worker). A rule whose pattern does not compile is left
// out with a log line; a rule whose search hits its limit on an item is skipped for that item
// with a log line, and the others still run.
//
// Not for storing rules (rule_store.h) nor for running them on stored items (rule_run.h).
#pragma once

#include "feeds/arrival_rules.h"
#include "platform/date_time.h"
#include "rules/rule.h"
#include "rules/rule_match.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace tw {

class TliteDB;

// What the rules decided for one item.
struct TRuleOutcome {
    bool matched = false; // some rule matched
    bool read = false;
    bool star = false;
    char label = 0; // 'R', 'G', 'B'; 0 for none
    bool hide = false;
    bool deleted = false;
    std::vector<std::string> notices; // names of the rules that asked for a notice
    int skipped = 0;                  // rules skipped on this item (search limit)
};

// The channels of the store and the folder each is in, and the folder tree, for turning
// scopes into channels.
struct TChannelFolders {
    std::vector<std::pair<std::int64_t, std::int64_t>> channels; // Channel_id, Group_id
    std::vector<std::pair<std::int64_t, std::int64_t>> folders;  // Group_id, parent_id
    static TChannelFolders Read(TliteDB& db);
};

class TRuleSet : public IArrivalRules {
public:
    TRuleSet(const std::vector<TRule>& rules, const TChannelFolders& folders);
    // The store's enabled rules.
    static std::shared_ptr<TRuleSet> LoadEnabled(TliteDB& db);

    std::size_t Count() const { return rules_.size(); }
    const TRule& Rule(std::size_t index) const { return rules_[index].rule; }
    bool Covers(std::size_t index, std::int64_t channelId) const;
    // True when some rule covers the channel.
    bool CoversAny(std::int64_t channelId) const;
    // The channels some rule covers, from `allChannels`.
    std::vector<std::int64_t> CoveredChannels(const std::vector<std::int64_t>& allChannels) const;

    // What a rule sees of an arriving row of the channel titled `channelTitle` (the row and
    // the title must outlive the subject).
    static TRuleSubject::TSource SourceOf(const TNewsRow& row, std::string_view channelTitle) {
        return {.title = row.title,
                .description = row.description,
                .content = row.content,
                .author = row.author,
                .link = row.link,
                .category = row.category,
                .channel = channelTitle,
                .pubTime = row.pubTime};
    }

    // Runs the rules that cover the channel on the item, in order, until one says stop or
    // deletes it. Never throws.
    TRuleOutcome Evaluate(std::int64_t channelId, TRuleSubject& subject, TDateTime now) const;

    void Apply(std::int64_t channelId, std::string_view channelTitle,
               std::vector<TNewsRow>& rows) const override;
    bool Empty() const override { return rules_.empty(); }

private:
    struct TRunning {
        TRule rule;
        TRuleMatcher matcher;
        std::unordered_set<std::int64_t> channels; // unless rule.AllChannels
    };
    std::vector<TRunning> rules_;
};

} // namespace tw
