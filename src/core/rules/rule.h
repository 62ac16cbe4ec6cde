// A rule on news: where it applies, its conditions (all or any of them) and its actions in
// order, as the rule tables keep it; the spelling of fields, operators and actions that the
// command line, the JSON file and the tables share; and the checks a rule must pass before it
// is stored (a regular expression that compiles, a number of days for an age).
//
// Not for matching (rule_match.h), storing (rule_store.h) or running rules (rule_set.h,
// rule_run.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// What a condition looks at. Description is the summary and the fuller text, without markup.
enum class TRuleField { Title, Description, Author, Link, Category, Channel, Age };
// How it compares. OlderThan goes with Age only, and Age with OlderThan only.
enum class TRuleOp { Contains, NotContains, Is, Begins, Ends, Regex, OlderThan };
enum class TRuleAction { Read, Star, LabelRed, LabelGreen, LabelBlue, Hide, Delete, Notify, Stop };

// One row of rule_condition.
struct TRuleCondition {
    TRuleField Field = TRuleField::Title;
    TRuleOp Op = TRuleOp::Contains;
    std::string Value; // the text, pattern, or number of days
    bool operator==(const TRuleCondition&) const = default;
};

// One row of rule_scope: a channel ('C') or a folder ('G') with everything below it.
struct TRuleScopeEntry {
    char Kind = 'C';
    std::int64_t ID = 0;
    bool operator==(const TRuleScopeEntry&) const = default;
};

// One row of rule with its scope, conditions and actions.
struct TRule {
    std::int64_t ID = 0; // 0 until stored
    std::string Name;
    bool Enabled = true;
    bool MatchAny = false;  // any condition suffices; otherwise all must hold
    bool MatchCase = false; // otherwise letters compare by Unicode case folding
    bool AllChannels = true;
    std::vector<TRuleScopeEntry> Scope; // used when !AllChannels
    std::vector<TRuleCondition> Conditions;
    std::vector<TRuleAction> Actions;
};

// The stored and typed names: "title", "description", "author", "link", "category",
// "channel", "age"; "contains", "not-contains", "is", "begins", "ends", "regex",
// "older-than"; "read", "star", "label:red", "label:green", "label:blue", "hide", "delete",
// "notify", "stop".
std::string_view FieldName(TRuleField field);
std::string_view OpName(TRuleOp op);
std::string_view ActionName(TRuleAction action);
std::optional<TRuleField> ParseField(std::string_view name);
std::optional<TRuleOp> ParseOp(std::string_view name);
std::optional<TRuleAction> ParseAction(std::string_view name);
// Every value of each kind, in the order the dialog lists them.
const std::vector<TRuleField>& AllRuleFields();
const std::vector<TRuleOp>& AllRuleOps();
const std::vector<TRuleAction>& AllRuleActions();

// What is wrong with a rule, for the user; std::nullopt when it can be stored.
struct TRuleProblem {
    int condition = -1; // the condition at fault (index), -1 for the rule as a whole
    std::string message;
};
std::optional<TRuleProblem> CheckRule(const TRule& rule);

} // namespace tw
