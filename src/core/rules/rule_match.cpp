// Conditions of rules, matched in memory.
#include "rules/rule_match.h"

#include "app/lang_text.h"
#include "app/text_helpers.h"
#include "feeds/feed_encoding.h"
#include "feeds/feed_parser.h"
#include "store/quote_sql.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <unicode/ucasemap.h>

namespace tw {

namespace {

// Bounds of one search of a rule's pattern. Far below the feed parser's: a rule runs on every
// arriving item, and a pattern that needs more than this on one item is the user's mistake,
// which must not hold up an update.
constexpr uint32_t kMatchLimit = 1'000'000;
constexpr uint32_t kDepthLimit = 10'000;
constexpr uint32_t kHeapLimitKiB = 16 * 1024;

std::size_t Slot(TRuleField field) {
    return static_cast<std::size_t>(field); // Age has no text
}

uint32_t CompileOptions(bool matchCase) {
    uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (!matchCase)
        options |= PCRE2_CASELESS;
    return options;
}

struct TMatchResources {
    pcre2_match_context* context = nullptr;
    pcre2_jit_stack* jitStack = nullptr;
    pcre2_match_data* data = nullptr;
    TMatchResources() {
        context = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(context, kMatchLimit);
        pcre2_set_depth_limit(context, kDepthLimit);
        pcre2_set_heap_limit(context, kHeapLimitKiB);
        jitStack = pcre2_jit_stack_create(32 * 1024, 512 * 1024, nullptr);
        if (jitStack)
            pcre2_jit_stack_assign(context, nullptr, jitStack);
        data = pcre2_match_data_create(1, nullptr);
    }
    ~TMatchResources() {
        pcre2_match_data_free(data);
        pcre2_jit_stack_free(jitStack);
        pcre2_match_context_free(context);
    }
};

// A JIT stack serves one thread at a time: each thread has its own.
TMatchResources& ThreadResources() {
    thread_local TMatchResources resources;
    return resources;
}

// FoldCase's result (full Unicode case folding; invalid UTF-8 has only its ASCII letters
// folded), folded in UTF-8 directly: a summary of a few kilobytes is folded for every arriving
// item, and FoldCase's round trips through UTF-16 cost more than the folding.
std::string FoldText(std::string_view text) {
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
    if (ascii || !IsValidUtf8(text))
        return LowerAscii(text);
    // Read-only once made, so every thread may use it.
    static UCaseMap* const caseMap = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCaseMap* made = ucasemap_open("", U_FOLD_CASE_DEFAULT, &status);
        return U_FAILURE(status) ? nullptr : made;
    }();
    if (!caseMap)
        return FoldCase(text);
    // Most texts keep their length; one that grows (a character to three) is folded again
    // into the length the first try reported.
    std::string folded(text.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length =
            ucasemap_utf8FoldCase(caseMap, folded.data(), static_cast<int32_t>(folded.size()),
                                  text.data(), static_cast<int32_t>(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            folded.assign(static_cast<std::size_t>(length) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status))
            break;
        folded.resize(static_cast<std::size_t>(length));
        return folded;
    }
    return FoldCase(text);
}

// Whether the UTF-8 text holds a character whose full case folding has ASCII letters in it:
// U+00DF, U+0130, U+0149, U+017F, U+01F0, U+1E96-U+1E9A, U+1E9E, U+212A, U+FB00-U+FB06 (case
// folding is stable, so the list stays complete). Without one, the ASCII runs of the folded
// text are those of the text with its ASCII letters lowered.
bool HasAsciiFolding(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i + 1 < size; ++i) {
        const unsigned char lead = bytes[i];
        if (lead < 0xC3)
            continue;
        const unsigned char next = bytes[i + 1];
        switch (lead) {
        case 0xC3:
            if (next == 0x9F)
                return true;
            break;
        case 0xC4:
            if (next == 0xB0)
                return true;
            break;
        case 0xC5:
            if (next == 0x89 || next == 0xBF)
                return true;
            break;
        case 0xC7:
            if (next == 0xB0)
                return true;
            break;
        case 0xE1:
            if (next == 0xBA && i + 2 < size &&
                ((bytes[i + 2] >= 0x96 && bytes[i + 2] <= 0x9A) || bytes[i + 2] == 0x9E))
                return true;
            break;
        case 0xE2:
            if (next == 0x84 && i + 2 < size && bytes[i + 2] == 0xAA)
                return true;
            break;
        case 0xEF:
            if (next == 0xAC && i + 2 < size && bytes[i + 2] >= 0x80 && bytes[i + 2] <= 0x86)
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

std::string PlainOf(std::string_view html) {
    std::string text = StripTags(html);
    // Most summaries carry no reference and no stored percent sign: each pass only when needed.
    if (text.find('&') != std::string::npos)
        text = DecodeHTMLEntities(text);
    if (text.find("#1$;") != std::string::npos)
        text = RestorePercent(text);
    return text;
}

pcre2_code* Compile(std::string_view pattern, bool matchCase, std::string* error) {
    if (pattern.size() > kMaxRulePatternBytes) {
        if (error)
            *error = LangText("Rules", "T1007", "The regular expression is too long (at most %1 bytes).");
        if (error)
            *error = ReplaceAll(*error, "%1", std::to_string(kMaxRulePatternBytes));
        return nullptr;
    }
    int code = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* compiled =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                      CompileOptions(matchCase), &code, &offset, nullptr);
    if (!compiled && error) {
        PCRE2_UCHAR buffer[256];
        pcre2_get_error_message(code, buffer, sizeof buffer);
        *error = ReplaceAll(ReplaceAll(LangText("Rules", "T1008",
                                                "Regular expression error at position %1: %2"),
                                       "%1", std::to_string(offset)),
                            "%2", reinterpret_cast<const char*>(buffer));
    }
    return compiled;
}

} // namespace

std::optional<std::string> RegexError(std::string_view pattern, bool matchCase) {
    std::string error;
    pcre2_code* compiled = Compile(pattern, matchCase, &error);
    if (!compiled)
        return error;
    pcre2_code_free(compiled);
    return std::nullopt;
}

const std::string& TRuleSubject::Text(TRuleField field) {
    std::optional<std::string>& slot = plain_[Slot(field)];
    if (!slot) {
        switch (field) {
        case TRuleField::Title:
            slot = RestorePercent(source_.title);
            break;
        case TRuleField::Description:
            // Summary and fuller text are searched as one text; a line break keeps a phrase
            // from running across the two.
            slot = PlainOf(source_.description);
            // A feed may repeat its summary as the fuller text: it is read once.
            if (!source_.content.empty() && source_.content != source_.description)
                *slot += "\n" + PlainOf(source_.content);
            if (!source_.fetchedText.empty()) {
                *slot += '\n';
                *slot += source_.fetchedText.find("#1$;") != std::string_view::npos
                             ? RestorePercent(source_.fetchedText)
                             : std::string(source_.fetchedText);
            }
            break;
        case TRuleField::Author:
            slot = RestorePercent(source_.author);
            break;
        case TRuleField::Link:
            slot = RestorePercent(source_.link);
            break;
        case TRuleField::Category:
            slot = RestorePercent(source_.category);
            break;
        case TRuleField::Channel:
            slot = RestorePercent(source_.channel);
            break;
        case TRuleField::Age:
            slot = std::string();
            break;
        }
        if (slot->size() > kMaxRuleSubjectBytes)
            slot->resize(kMaxRuleSubjectBytes);
    }
    return *slot;
}

const std::string& TRuleSubject::FoldedForAscii(TRuleField field) {
    if (folded_[Slot(field)])
        return *folded_[Slot(field)];
    std::optional<std::string>& slot = lowered_[Slot(field)];
    if (!slot) {
        const std::string& text = Text(field);
        if (HasAsciiFolding(text))
            return Folded(field);
        slot = LowerAscii(text);
    }
    return *slot;
}

const std::string& TRuleSubject::Folded(TRuleField field) {
    std::optional<std::string>& slot = folded_[Slot(field)];
    if (!slot)
        slot = FoldText(Text(field));
    return *slot;
}

struct TRuleMatcher::TCompiled {
    TRuleCondition condition;
    std::string value; // folded unless the rule matches case
    double days = 0;
    bool asciiValue = false; // the folded value is ASCII (FoldedForAscii suffices)
    pcre2_code* regex = nullptr;

    TCompiled(const TRuleCondition& from, bool matchCase) : condition(from) {
        value = matchCase ? from.Value : FoldText(from.Value);
        asciiValue = IsAscii(value);
        if (from.Op == TRuleOp::OlderThan) {
            int number = 0;
            std::from_chars(from.Value.data(), from.Value.data() + from.Value.size(), number);
            days = number;
        }
        if (from.Op == TRuleOp::Regex) {
            std::string error;
            regex = Compile(from.Value, matchCase, &error);
            if (!regex)
                throw Error(error);
            pcre2_jit_compile(regex, PCRE2_JIT_COMPLETE); // falls back to the interpreter
        }
    }
    TCompiled(TCompiled&& other) noexcept
        : condition(std::move(other.condition)), value(std::move(other.value)), days(other.days),
          asciiValue(other.asciiValue), regex(other.regex) {
        other.regex = nullptr;
    }
    TCompiled& operator=(TCompiled&& other) noexcept {
        std::swap(condition, other.condition);
        std::swap(value, other.value);
        std::swap(days, other.days);
        std::swap(asciiValue, other.asciiValue);
        std::swap(regex, other.regex);
        return *this;
    }
    ~TCompiled() { pcre2_code_free(regex); }

    bool Search(std::string_view text) const {
        TMatchResources& resources = ThreadResources();
        const int result = pcre2_match(regex, reinterpret_cast<PCRE2_SPTR>(text.data()),
                                       text.size(), 0, 0, resources.data, resources.context);
        if (result >= 0)
            return true;
        if (result == PCRE2_ERROR_NOMATCH)
            return false;
        if (result == PCRE2_ERROR_MATCHLIMIT || result == PCRE2_ERROR_DEPTHLIMIT ||
            result == PCRE2_ERROR_HEAPLIMIT || result == PCRE2_ERROR_JIT_STACKLIMIT)
            throw TRuleLimitError("the regular expression \"" + condition.Value +
                                  "\" hit its search limit");
        return false; // any other failure finds nothing
    }

    bool Holds(TRuleSubject& subject, bool matchCase, TDateTime now) const {
        if (condition.Op == TRuleOp::OlderThan)
            return subject.PubTime() > 0 && now - subject.PubTime() > days;
        if (condition.Op == TRuleOp::Regex)
            return Search(subject.Text(condition.Field));
        const std::string& text = matchCase    ? subject.Text(condition.Field)
                                  : asciiValue ? subject.FoldedForAscii(condition.Field)
                                               : subject.Folded(condition.Field);
        switch (condition.Op) {
        case TRuleOp::Contains:
            return text.find(value) != std::string::npos;
        case TRuleOp::NotContains:
            return text.find(value) == std::string::npos;
        case TRuleOp::Is:
            return text == value;
        case TRuleOp::Begins:
            return text.starts_with(value);
        case TRuleOp::Ends:
            return text.ends_with(value);
        default:
            return false;
        }
    }
};

TRuleMatcher::TRuleMatcher(const TRule& rule) : matchAny_(rule.MatchAny), matchCase_(rule.MatchCase) {
    conditions_.reserve(rule.Conditions.size());
    for (const TRuleCondition& condition : rule.Conditions)
        conditions_.emplace_back(condition, rule.MatchCase);
}

TRuleMatcher::~TRuleMatcher() = default;
TRuleMatcher::TRuleMatcher(TRuleMatcher&&) noexcept = default;
TRuleMatcher& TRuleMatcher::operator=(TRuleMatcher&&) noexcept = default;

bool TRuleMatcher::Matches(TRuleSubject& subject, TDateTime now) const {
    if (conditions_.empty())
        return false;
    for (const TCompiled& condition : conditions_) {
        const bool holds = condition.Holds(subject, matchCase_, now);
        if (matchAny_ && holds)
            return true;
        if (!matchAny_ && !holds)
            return false;
    }
    return !matchAny_;
}

} // namespace tw
