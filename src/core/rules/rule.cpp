// Names and checks of rules.
#include "rules/rule.h"

#include "app/lang_text.h"
#include "rules/rule_match.h"

#include <charconv>

namespace tw {

namespace {

template <typename E>
struct TNamed {
    E value;
    std::string_view name;
};

// Each table gives both directions of the mapping, and its order is the order AllRuleFields,
// AllRuleOps and AllRuleActions return.
constexpr TNamed<TRuleField> kFields[] = {
    {TRuleField::Title, "title"},       {TRuleField::Description, "description"},
    {TRuleField::Author, "author"},     {TRuleField::Link, "link"},
    {TRuleField::Category, "category"}, {TRuleField::Channel, "channel"},
    {TRuleField::Age, "age"},
};
constexpr TNamed<TRuleOp> kOps[] = {
    {TRuleOp::Contains, "contains"}, {TRuleOp::NotContains, "not-contains"},
    {TRuleOp::Is, "is"},             {TRuleOp::Begins, "begins"},
    {TRuleOp::Ends, "ends"},         {TRuleOp::Regex, "regex"},
    {TRuleOp::OlderThan, "older-than"},
};
constexpr TNamed<TRuleAction> kActions[] = {
    {TRuleAction::Read, "read"},           {TRuleAction::Star, "star"},
    {TRuleAction::LabelRed, "label:red"},  {TRuleAction::LabelGreen, "label:green"},
    {TRuleAction::LabelBlue, "label:blue"}, {TRuleAction::Hide, "hide"},
    {TRuleAction::Delete, "delete"},       {TRuleAction::Notify, "notify"},
    {TRuleAction::Stop, "stop"},
};

// A value missing from the table gives an empty view.
template <typename E, std::size_t N>
std::string_view NameOf(const TNamed<E> (&table)[N], E value) {
    for (const auto& entry : table)
        if (entry.value == value)
            return entry.name;
    return {};
}

// Names must match exactly, including case, so "Title" or " title" gives std::nullopt.
template <typename E, std::size_t N>
std::optional<E> ValueOf(const TNamed<E> (&table)[N], std::string_view name) {
    for (const auto& entry : table)
        if (entry.name == name)
            return entry.value;
    return std::nullopt;
}

template <typename E, std::size_t N>
std::vector<E> ValuesOf(const TNamed<E> (&table)[N]) {
    std::vector<E> values;
    for (const auto& entry : table)
        values.push_back(entry.value);
    return values;
}

} // namespace

std::string_view FieldName(TRuleField field) { return NameOf(kFields, field); }
std::string_view OpName(TRuleOp op) { return NameOf(kOps, op); }
std::string_view ActionName(TRuleAction action) { return NameOf(kActions, action); }
std::optional<TRuleField> ParseField(std::string_view name) { return ValueOf(kFields, name); }
std::optional<TRuleOp> ParseOp(std::string_view name) { return ValueOf(kOps, name); }
std::optional<TRuleAction> ParseAction(std::string_view name) { return ValueOf(kActions, name); }

const std::vector<TRuleField>& AllRuleFields() {
    // A function-local static is built once, on first call, and the same vector is returned by
    // reference after that.
    static const std::vector<TRuleField> values = ValuesOf(kFields);
    return values;
}
const std::vector<TRuleOp>& AllRuleOps() {
    static const std::vector<TRuleOp> values = ValuesOf(kOps);
    return values;
}
const std::vector<TRuleAction>& AllRuleActions() {
    static const std::vector<TRuleAction> values = ValuesOf(kActions);
    return values;
}

// Rule-wide checks come first, then each condition in order; only the first problem found is
// reported.
std::optional<TRuleProblem> CheckRule(const TRule& rule) {
    if (rule.Name.empty())
        return TRuleProblem{-1, LangText("Rules", "T1000", "Please give the rule a name.")};
    if (rule.Conditions.empty())
        return TRuleProblem{-1, LangText("Rules", "T1001", "Please give the rule a condition.")};
    if (rule.Actions.empty())
        return TRuleProblem{-1, LangText("Rules", "T1002", "Please give the rule an action.")};
    if (!rule.AllChannels && rule.Scope.empty())
        return TRuleProblem{
            -1, LangText("Rules", "T1003", "Please choose the channels or folders of the rule.")};
    for (std::size_t i = 0; i < rule.Conditions.size(); ++i) {
        const TRuleCondition& condition = rule.Conditions[i];
        const int index = static_cast<int>(i);
        const bool age = condition.Field == TRuleField::Age;
        // This fails both ways: the age field with any other operator, and "older-than" on any
        // other field.
        if (age != (condition.Op == TRuleOp::OlderThan))
            return TRuleProblem{index, LangText("Rules", "T1004",
                                                "\"older than\" goes with the date, and the "
                                                "date with \"older than\" only.")};
        if (age) {
            int days = -1;
            const std::string& text = condition.Value;
            // from_chars skips no blanks and reads no sign other than "-": "" and " 7" fail, "7d"
            // stops early so end differs, "-3" parses but is below zero, and a number beyond int
            // gives result_out_of_range.
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), days);
            if (error != std::errc() || end != text.data() + text.size() || days < 0)
                return TRuleProblem{
                    index, LangText("Rules", "T1005", "The age must be a number of days.")};
        } else if (condition.Value.empty()) {
            return TRuleProblem{index,
                                LangText("Rules", "T1006", "Please give the condition a value.")};
        }
        // The pattern is checked with the rule's own MatchCase setting, and whatever text
        // RegexError returns becomes the message for that condition.
        if (condition.Op == TRuleOp::Regex) {
            if (const auto error = RegexError(condition.Value, rule.MatchCase))
                return TRuleProblem{index, *error};
        }
    }
    return std::nullopt;
}

} // namespace tw
