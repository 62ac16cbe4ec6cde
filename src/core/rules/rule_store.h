// The rule tables (rule, rule_scope, rule_condition, rule_action): reading every rule in its
// order, adding, changing, deleting, enabling and moving one. Each write is one transaction of
// its own on the connection it is given (the caller's, when it has one open). Every value is
// bound.
//
// Not for checking a rule (rule.h) or running one (rule_set.h, rule_run.h).
#pragma once

#include "rules/rule.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tw {

class TliteDB;

// Every rule in its order.
std::vector<TRule> LoadRules(TliteDB& db);
std::optional<TRule> FindRule(TliteDB& db, std::int64_t ruleId);
// Stores a new rule after the last one and returns its id (also set in `rule`).
std::int64_t AddRule(TliteDB& db, TRule& rule);
// Replaces the stored rule of rule.ID (its place stays); false when there is none.
bool UpdateRule(TliteDB& db, const TRule& rule);
// False when there was no such rule.
bool DeleteRule(TliteDB& db, std::int64_t ruleId);
bool SetRuleEnabled(TliteDB& db, std::int64_t ruleId, bool enabled);
// Swaps the rule with the one before (up) or after it; false at either end.
bool MoveRule(TliteDB& db, std::int64_t ruleId, bool up);

} // namespace tw
