// Rules compiled for running.
#include "rules/rule_set.h"

#include "platform/debug_log.h"
#include "rules/rule_store.h"
#include "store/lite_db.h"

#include <map>

namespace tw {

// Two flat lists of pairs, each channel with its folder and each folder with its parent; the
// TRuleSet constructor turns them into a tree.
TChannelFolders TChannelFolders::Read(TliteDB& db) {
    TChannelFolders result;
    db.SQLForEachRow("select Channel_id,Group_id from channel", {}, [&](const TRowView& row) {
        result.channels.emplace_back(row.AsInteger(0), row.AsInteger(1));
    });
    db.SQLForEachRow("select Group_id,parent_id from channelGroup", {}, [&](const TRowView& row) {
        result.folders.emplace_back(row.AsInteger(0), row.AsInteger(1));
    });
    return result;
}

TRuleSet::TRuleSet(const std::vector<TRule>& rules, const TChannelFolders& folders) {
    // Both maps are built once and shared by every rule's scope.
    std::multimap<std::int64_t, std::int64_t> childFolders;  // parent -> folder
    std::multimap<std::int64_t, std::int64_t> folderChannels; // folder -> channel
    // A folder listed as its own parent is not added as its own child.
    for (const auto& [folder, parent] : folders.folders)
        if (folder != parent)
            childFolders.emplace(parent, folder);
    for (const auto& [channel, folder] : folders.channels)
        folderChannels.emplace(folder, channel);
    for (const TRule& rule : rules) {
        // A rule whose matcher cannot be built is logged and left out; the other rules still run,
        // and the set may end up empty.
        try {
            TRunning running{rule, TRuleMatcher(rule), {}};
            if (!rule.AllChannels) {
                std::vector<std::int64_t> pending;
                std::unordered_set<std::int64_t> seenFolders;
                // Folder entries ('G') are expanded below; every other entry is taken as a channel
                // id as it stands.
                for (const TRuleScopeEntry& entry : rule.Scope) {
                    if (entry.Kind == 'G')
                        pending.push_back(entry.ID);
                    else
                        running.channels.insert(entry.ID);
                }
                // Depth first through the subfolders: a scope naming folder 5, with subfolder 7,
                // covers the channels of both. Only channel ids are kept, so a rule follows a
                // moved channel only when the set is rebuilt.
                while (!pending.empty()) {
                    const std::int64_t folder = pending.back();
                    pending.pop_back();
                    if (!seenFolders.insert(folder).second)
                        continue; // a loop of folders in a damaged store
                    for (auto [it, end] = folderChannels.equal_range(folder); it != end; ++it)
                        running.channels.insert(it->second);
                    for (auto [it, end] = childFolders.equal_range(folder); it != end; ++it)
                        pending.push_back(it->second);
                }
            }
            rules_.push_back(std::move(running));
        } catch (const std::exception& error) {
            LogDroppedError("rules", "rule \"" + rule.Name + "\" left out: " + error.what());
        }
    }
}

// The folder tables are read only when some rule is enabled; an empty set still comes back, never
// null.
std::shared_ptr<TRuleSet> TRuleSet::LoadEnabled(TliteDB& db) {
    std::vector<TRule> rules = LoadRules(db);
    std::erase_if(rules, [](const TRule& rule) { return !rule.Enabled; });
    return std::make_shared<TRuleSet>(rules, rules.empty() ? TChannelFolders()
                                                           : TChannelFolders::Read(db));
}

// `index` must be below the number of rules kept; it is not checked.
bool TRuleSet::Covers(std::size_t index, std::int64_t channelId) const {
    const TRunning& running = rules_[index];
    return running.rule.AllChannels || running.channels.count(channelId) > 0;
}

bool TRuleSet::CoversAny(std::int64_t channelId) const {
    for (std::size_t i = 0; i < rules_.size(); ++i)
        if (Covers(i, channelId))
            return true;
    return false;
}

std::vector<std::int64_t> TRuleSet::CoveredChannels(
    const std::vector<std::int64_t>& allChannels) const {
    std::vector<std::int64_t> covered;
    for (const std::int64_t channel : allChannels)
        if (CoversAny(channel))
            covered.push_back(channel);
    return covered;
}

// Rules run in their order and their outcomes add up: read, star and hide stay set once any rule
// sets them, and the last label wins (red then blue gives 'B'). A rule that hits a search limit is
// counted in `skipped` and the next rule is tried.
TRuleOutcome TRuleSet::Evaluate(std::int64_t channelId, TRuleSubject& subject,
                                TDateTime now) const {
    TRuleOutcome outcome;
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        if (!Covers(i, channelId))
            continue;
        const TRunning& running = rules_[i];
        bool matches = false;
        try {
            matches = running.matcher.Matches(subject, now);
        } catch (const std::exception& error) {
            ++outcome.skipped;
            DebugLog("rules", "rule \"" + running.rule.Name + "\" skipped for \"" +
                                  subject.Text(TRuleField::Title) + "\": " + error.what());
            continue;
        }
        if (!matches)
            continue;
        outcome.matched = true;
        bool stop = false;
        // Every action of a matching rule is taken, even those listed after Stop; the stop only
        // ends the rules after it.
        for (const TRuleAction action : running.rule.Actions) {
            switch (action) {
            case TRuleAction::Read:
                outcome.read = true;
                break;
            case TRuleAction::Star:
                outcome.star = true;
                break;
            case TRuleAction::LabelRed:
                outcome.label = 'R';
                break;
            case TRuleAction::LabelGreen:
                outcome.label = 'G';
                break;
            case TRuleAction::LabelBlue:
                outcome.label = 'B';
                break;
            case TRuleAction::Hide:
                outcome.hide = true;
                break;
            case TRuleAction::Delete:
                outcome.deleted = true;
                stop = true; // nothing is left for later rules to act on
                break;
            case TRuleAction::Notify:
                outcome.notices.push_back(running.rule.Name);
                break;
            case TRuleAction::Stop:
                stop = true;
                break;
            }
        }
        if (stop)
            break;
    }
    return outcome;
}

// Rules on arriving rows, changed in place before they are stored; an uncovered channel returns at
// once without reading the clock.
void TRuleSet::Apply(std::int64_t channelId, std::string_view channelTitle,
                     std::vector<TNewsRow>& rows) const {
    if (!CoversAny(channelId))
        return;
    const TDateTime now = Now();
    for (TNewsRow& row : rows) {
        try {
            TRuleSubject subject(SourceOf(row, channelTitle));
            const TRuleOutcome outcome = Evaluate(channelId, subject, now);
            if (!outcome.matched)
                continue;
            // Rules only add read and star; they never clear them on a row that arrived with them.
            row.read = row.read || outcome.read;
            row.starred = row.starred || outcome.star;
            if (outcome.label)
                row.mark = outcome.label;
            // Hide is applied after the label so it wins.
            if (outcome.hide)
                row.mark = 'H';
            row.deleted = outcome.deleted;
            // A deleted row carries no notices.
            if (!outcome.deleted)
                row.notices = outcome.notices;
        } catch (const std::exception&) {
            // Out of memory on a huge item: it is stored as it came.
            LogDroppedError("rules", "the rules on an item of channel " + std::to_string(channelId));
        }
    }
}

} // namespace tw
