// Matching one rule's conditions against one item, in memory. Texts compare as plain text
// (markup removed from the summary and the fuller text), without regard to letter case by
// Unicode case folding unless the rule matches case. Regular expressions are PCRE2 (UTF,
// Unicode properties) with bounded work: a pattern is at most kMaxRulePatternBytes long, only
// the first kMaxRuleSubjectBytes of a text are searched, and a search that hits its match,
// depth or heap limit throws TRuleLimitError, so that the caller skips the rule for that item.
//
// Not for reading or storing rules, nor for deciding what their actions do.
#pragma once

#include "platform/date_time.h"
#include "platform/errors.h"
#include "rules/rule.h"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

inline constexpr std::size_t kMaxRulePatternBytes = 4096;
inline constexpr std::size_t kMaxRuleSubjectBytes = 1024 * 1024;

// A regular expression search gave up (match, depth or heap limit).
class TRuleLimitError : public Error {
public:
    using Error::Error;
};

// Why `pattern` is refused ("… at position N"), or std::nullopt when it compiles.
std::optional<std::string> RegexError(std::string_view pattern, bool matchCase);

// The texts of one item as a rule sees them; each plain and folded text is made once, when a
// condition first asks for it. Texts are given in the store's form.
class TRuleSubject {
public:
    struct TSource {
        std::string_view title;
        std::string_view description; // HTML
        std::string_view content;     // HTML, the fuller text; may be empty
        // The article fetched later from the item's web page, as plain text in the store's form;
        // only stored items have one (rules on arriving items never see it). May be empty.
        std::string_view fetchedText;
        std::string_view author;
        std::string_view link;
        std::string_view category;
        std::string_view channel;
        TDateTime pubTime = 0;
    };
    explicit TRuleSubject(const TSource& source) : source_(source) {}

    const std::string& Text(TRuleField field);
    const std::string& Folded(TRuleField field);
    // The folded text as far as a needle of ASCII characters can tell: the text with its ASCII
    // letters lowered, unless it holds one of the few characters whose folding gives ASCII
    // letters ("ß", "ﬁ", the Kelvin sign…), which only the full folding finds.
    const std::string& FoldedForAscii(TRuleField field);
    TDateTime PubTime() const { return source_.pubTime; }

private:
    TSource source_;
    std::array<std::optional<std::string>, 6> plain_;
    std::array<std::optional<std::string>, 6> folded_;
    std::array<std::optional<std::string>, 6> lowered_;
};

// One rule's conditions, compiled. Read-only once built: several threads may match at once.
class TRuleMatcher {
public:
    // Throws Error when a pattern does not compile (CheckRule tells before storing).
    explicit TRuleMatcher(const TRule& rule);
    ~TRuleMatcher();
    TRuleMatcher(TRuleMatcher&&) noexcept;
    TRuleMatcher& operator=(TRuleMatcher&&) noexcept;

    // All (or with MatchAny, any) conditions hold; `now` is the base of ages. Throws
    // TRuleLimitError.
    bool Matches(TRuleSubject& subject, TDateTime now) const;

private:
    struct TCompiled;
    std::vector<TCompiled> conditions_;
    bool matchAny_ = false;
    bool matchCase_ = false;
};

} // namespace tw
