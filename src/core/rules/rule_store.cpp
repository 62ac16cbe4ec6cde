// The rule tables.
#include "rules/rule_store.h"

#include "store/lite_db.h"
#include "store/sql_param.h"

#include <map>

namespace tw {

namespace {

// Replaces the rule's rows in the three child tables. It clears rule_scope, rule_condition and
// rule_action for rule.ID first, so repeated calls from UpdateRule leave no stale rows. It opens
// no transaction itself; AddRule and UpdateRule call it inside TOwnTransaction.
void WriteParts(TliteDB& db, const TRule& rule) {
    db.SQLExec("delete from rule_scope where rule_id=?", {rule.ID});
    db.SQLExec("delete from rule_condition where rule_id=?", {rule.ID});
    db.SQLExec("delete from rule_action where rule_id=?", {rule.ID});
    // A rule that covers all channels stores no scope rows, even if its Scope vector holds
    // entries, so LoadRules returns it with an empty Scope.
    if (!rule.AllChannels)
        for (const TRuleScopeEntry& entry : rule.Scope)
            db.SQLExec("insert into rule_scope(rule_id,kind,node_id) values(?,?,?)",
                       {rule.ID, SQLChar(entry.Kind), entry.ID});
    // Positions count from 0 in vector order, separately for conditions and actions. LoadRules
    // reads both back ordered by position, so the order survives a save and load.
    std::int64_t position = 0;
    for (const TRuleCondition& condition : rule.Conditions)
        db.SQLExec("insert into rule_condition(rule_id,position,field,op,value) values(?,?,?,?,?)",
                   {rule.ID, position++, std::string(FieldName(condition.Field)),
                    std::string(OpName(condition.Op)), condition.Value});
    position = 0;
    for (const TRuleAction action : rule.Actions)
        db.SQLExec("insert into rule_action(rule_id,position,action) values(?,?,?)",
                   {rule.ID, position++, std::string(ActionName(action))});
}

// A transaction of its own unless the caller holds one.
class TOwnTransaction {
public:
    // Opens a transaction only when the connection has none. Inside the caller's transaction,
    // Commit does nothing and the caller's own commit covers these writes.
    explicit TOwnTransaction(TliteDB& db) {
        if (!db.InTransaction())
            own_.emplace(db);
    }
    void Commit() {
        if (own_)
            own_->Commit();
    }

private:
    std::optional<TTransaction> own_;
};

} // namespace

// Reads in four passes, one per table. The first pass builds the rules in line_no order, with
// rule_id breaking ties, and maps each id to its vector index. The later passes attach child rows
// through that map, so a child row whose rule_id has no rule row is ignored. Disabled rules are
// returned too.
std::vector<TRule> LoadRules(TliteDB& db) {
    std::vector<TRule> rules;
    std::map<std::int64_t, std::size_t> index;
    db.SQLForEachRow("select rule_id,name,enabled,match_any,match_case,all_channels from rule "
                     "order by line_no,rule_id",
                     {}, [&](const TRowView& row) {
                         TRule rule;
                         rule.ID = row.AsInteger(0);
                         rule.Name = std::string(row.Text(1));
                         rule.Enabled = row.AsInteger(2) != 0;
                         rule.MatchAny = row.AsInteger(3) != 0;
                         rule.MatchCase = row.AsInteger(4) != 0;
                         rule.AllChannels = row.AsInteger(5) != 0;
                         index[rule.ID] = rules.size();
                         rules.push_back(std::move(rule));
                     });
    db.SQLForEachRow("select rule_id,kind,node_id from rule_scope order by rowid", {},
                     [&](const TRowView& row) {
                         const auto found = index.find(row.AsInteger(0));
                         const std::string_view kind = row.Text(1);
                         // A scope row with an empty kind is dropped. Only the first character of
                         // kind is kept, matching the single character WriteParts stores through
                         // SQLChar.
                         if (found != index.end() && !kind.empty())
                             rules[found->second].Scope.push_back({kind[0], row.AsInteger(2)});
                     });
    // A condition or action this build does not know (a newer build's) is left out; the rule
    // keeps the rest.
    db.SQLForEachRow("select rule_id,field,op,value from rule_condition order by rule_id,position",
                     {}, [&](const TRowView& row) {
                         const auto found = index.find(row.AsInteger(0));
                         const auto field = ParseField(row.Text(1));
                         const auto op = ParseOp(row.Text(2));
                         // Rows come ordered by rule_id, then position, so each rule's conditions
                         // are appended in their stored order.
                         if (found != index.end() && field && op)
                             rules[found->second].Conditions.push_back(
                                 {*field, *op, std::string(row.Text(3))});
                     });
    db.SQLForEachRow("select rule_id,action from rule_action order by rule_id,position", {},
                     [&](const TRowView& row) {
                         const auto found = index.find(row.AsInteger(0));
                         const auto action = ParseAction(row.Text(1));
                         if (found != index.end() && action)
                             rules[found->second].Actions.push_back(*action);
                     });
    return rules;
}

// Loads every rule and scans for the id, so it costs a full LoadRules. Returns nullopt when no
// rule has that id.
std::optional<TRule> FindRule(TliteDB& db, std::int64_t ruleId) {
    for (TRule& rule : LoadRules(db))
        if (rule.ID == ruleId)
            return std::move(rule);
    return std::nullopt;
}

std::int64_t AddRule(TliteDB& db, TRule& rule) {
    TOwnTransaction transaction(db);
    // Places the new rule after the last one. For example, line numbers 1, 2 and 5 give 6, and an
    // empty table gives 0+1 = 1 through ifnull.
    const std::int64_t line = db.SQLValueInt("select ifnull(max(line_no),0)+1 from rule", {}, 1);
    db.SQLExec("insert into rule(line_no,name,enabled,match_any,match_case,all_channels) "
               "values(?,?,?,?,?,?)",
               {line, rule.Name, rule.Enabled ? 1 : 0, rule.MatchAny ? 1 : 0,
                rule.MatchCase ? 1 : 0, rule.AllChannels ? 1 : 0});
    // The id must be in `rule` before WriteParts, because every child row is keyed by it.
    rule.ID = db.LastInsertRowId();
    WriteParts(db, rule);
    transaction.Commit();
    return rule.ID;
}

bool UpdateRule(TliteDB& db, const TRule& rule) {
    TOwnTransaction transaction(db);
    const int changed = db.SQLExec(
        "update rule set name=?,enabled=?,match_any=?,match_case=?,all_channels=? where rule_id=?",
        {rule.Name, rule.Enabled ? 1 : 0, rule.MatchAny ? 1 : 0, rule.MatchCase ? 1 : 0,
         rule.AllChannels ? 1 : 0, rule.ID});
    // Zero changed rows means there is no such rule. The child tables are then left untouched and
    // false is returned.
    if (changed > 0)
        WriteParts(db, rule);
    transaction.Commit();
    return changed > 0;
}

bool DeleteRule(TliteDB& db, std::int64_t ruleId) {
    // The rule_cleanup trigger takes its scope, conditions and actions along.
    return db.SQLExec("delete from rule where rule_id=?", {ruleId}) > 0;
}

bool SetRuleEnabled(TliteDB& db, std::int64_t ruleId, bool enabled) {
    return db.SQLExec("update rule set enabled=? where rule_id=?", {enabled ? 1 : 0, ruleId}) > 0;
}

// Reads the current order, swaps the rule with its neighbour, then rewrites line_no for every
// rule. Example: order [7, 3, 9] and MoveRule(3, up) finds at = 1, swaps it with index 0 to give
// [3, 7, 9], and stores line_no 1, 2, 3.
bool MoveRule(TliteDB& db, std::int64_t ruleId, bool up) {
    TOwnTransaction transaction(db);
    std::vector<std::int64_t> order;
    db.SQLForEachRow("select rule_id from rule order by line_no,rule_id", {},
                     [&](const TRowView& row) { order.push_back(row.AsInteger(0)); });
    std::size_t at = 0;
    while (at < order.size() && order[at] != ruleId)
        ++at;
    // An unknown id, moving the first rule up or moving the last rule down returns false. In each
    // case nothing has been written.
    if (at == order.size() || (up && at == 0) || (!up && at + 1 == order.size()))
        return false;
    std::swap(order[at], up ? order[at - 1] : order[at + 1]);
    // Renumbered from 1, so that equal numbers of older edits cannot keep two rules in place.
    for (std::size_t i = 0; i < order.size(); ++i)
        db.SQLExec("update rule set line_no=? where rule_id=?",
                   {static_cast<std::int64_t>(i + 1), order[i]});
    transaction.Commit();
    return true;
}

} // namespace tw
