#include "feeds/feed_regex.h"

#include "platform/errors.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <pcre2.h>
#include <shared_mutex>

namespace tw {

namespace {

// Bounds for one search. The match limit also bounds the work spent on failing start
// positions; a real feed item of several megabytes stays far below it.
constexpr uint32_t kMatchLimit = 50'000'000;
constexpr uint32_t kDepthLimit = 100'000;
constexpr uint32_t kHeapLimitKiB = 64 * 1024;

struct MatchResources {
    pcre2_match_context* context = nullptr;
    pcre2_jit_stack* jitStack = nullptr;
    MatchResources() {
        context = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(context, kMatchLimit);
        pcre2_set_depth_limit(context, kDepthLimit);
        pcre2_set_heap_limit(context, kHeapLimitKiB);
        jitStack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
        if (jitStack)
            pcre2_jit_stack_assign(context, nullptr, jitStack);
    }
    ~MatchResources() {
        pcre2_jit_stack_free(jitStack);
        pcre2_match_context_free(context);
    }
};

// A JIT stack may be used by one thread at a time, so each thread has its own context.
MatchResources& ThreadResources() {
    thread_local MatchResources resources;
    return resources;
}

struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

pcre2_match_data* ThreadMatchData(int pairs) {
    thread_local std::unique_ptr<pcre2_match_data, MatchDataDeleter> data;
    thread_local int capacity = 0;
    if (!data || capacity < pairs) {
        const int wanted = pairs < 32 ? 32 : pairs;
        data.reset(pcre2_match_data_create(static_cast<uint32_t>(wanted), nullptr));
        capacity = wanted;
    }
    return data.get();
}

} // namespace

// A pattern made of literal bytes, one-of-these-bytes classes such as [pP], lazy wildcards
// ".*?", groups and top-level alternatives, searched with string searches. With "." matching
// every byte, the regular expression engine's leftmost match of such a pattern is this: for
// each alternative, the segments between its wildcards each found at the earliest place at
// or after the end of the one before (the first segment at or after the search offset; a
// wildcard matches as little as it can, so an earlier place never leaves less room for the
// rest, and when a segment is not found after the earliest place of the one before it, it
// is not found after any later one either); the alternative whose match starts first wins,
// the first one written on a tie.
namespace {

// Where `needle` first occurs in `haystack` at or after `from`, or npos. The C library's
// memmem skips ahead by more than one byte where a search for the first byte and a compare
// would stop at every '<' of a feed.
size_t FindBytes(std::string_view haystack, std::string_view needle, size_t from) {
    if (from > haystack.size())
        return std::string_view::npos;
    const void* found =
        memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
    return found ? static_cast<size_t>(static_cast<const char*>(found) - haystack.data())
                 : std::string_view::npos;
}

} // namespace

struct FeedRegex::TLiteralPlan {
    // One step of a segment: a byte of a class (a byte table), or a group's start or end.
    struct TStep {
        int atom = -1;     // index into atoms, or -1 for a group mark
        int group = 0;     // for a mark: the group number
        bool open = false; // for a mark: its start (else its end)
    };
    struct TSegment {
        std::vector<TStep> steps;
        std::string prefix; // the leading single-byte atoms, searched for as a string
        size_t atomCount = 0;
    };
    struct TAlternative {
        std::vector<TSegment> segments; // joined by lazy wildcards
    };
    std::vector<std::array<bool, 256>> atoms;
    std::vector<TAlternative> alternatives;
    int groupCount = 0;

    // The plan of `pattern`, or nullptr when the pattern uses anything else.
    static std::unique_ptr<TLiteralPlan> Of(std::string_view pattern);

    // Whether the segment's bytes match at `at`.
    bool MatchesAt(const TSegment& segment, std::string_view subject, size_t at) const {
        if (at + segment.atomCount > subject.size())
            return false;
        size_t index = at;
        for (const TStep& step : segment.steps) {
            if (step.atom < 0)
                continue;
            if (!atoms[static_cast<size_t>(step.atom)][static_cast<unsigned char>(subject[index])])
                return false;
            ++index;
        }
        return true;
    }

    // The earliest place at or after `from` where the segment matches, or npos.
    size_t Find(const TSegment& segment, std::string_view subject, size_t from) const {
        if (segment.atomCount == 0)
            return from;
        while (from + segment.atomCount <= subject.size()) {
            const size_t at = segment.prefix.empty() ? from : FindBytes(subject, segment.prefix, from);
            if (at == std::string_view::npos)
                return std::string_view::npos;
            if (MatchesAt(segment, subject, at))
                return at;
            from = at + 1;
        }
        return std::string_view::npos;
    }
};

std::unique_ptr<FeedRegex::TLiteralPlan> FeedRegex::TLiteralPlan::Of(std::string_view pattern) {
    auto plan = std::make_unique<TLiteralPlan>();
    const auto isQuantifier = [&](size_t at) {
        return at < pattern.size() &&
               std::string_view("*+?{").find(pattern[at]) != std::string_view::npos;
    };
    std::vector<int> openGroups;
    plan->alternatives.emplace_back();
    TAlternative* alternative = &plan->alternatives.back();
    alternative->segments.emplace_back();
    const auto addAtom = [&](std::array<bool, 256> table) {
        plan->atoms.push_back(table);
        TSegment& segment = alternative->segments.back();
        segment.steps.push_back({static_cast<int>(plan->atoms.size() - 1), 0, false});
        ++segment.atomCount;
    };
    const auto single = [](unsigned char byte) {
        std::array<bool, 256> table{};
        table[byte] = true;
        return table;
    };
    size_t pos = 0;
    while (pos < pattern.size()) {
        const char ch = pattern[pos];
        if (ch == '(') {
            if (pos + 1 < pattern.size() && pattern[pos + 1] == '?')
                return nullptr; // lookarounds, non-capturing groups, options
            openGroups.push_back(++plan->groupCount);
            alternative->segments.back().steps.push_back({-1, plan->groupCount, true});
            ++pos;
        } else if (ch == ')') {
            if (openGroups.empty() || isQuantifier(pos + 1))
                return nullptr;
            alternative->segments.back().steps.push_back({-1, openGroups.back(), false});
            openGroups.pop_back();
            ++pos;
        } else if (ch == '|') {
            if (!openGroups.empty())
                return nullptr; // alternatives inside a group
            plan->alternatives.emplace_back();
            alternative = &plan->alternatives.back();
            alternative->segments.emplace_back();
            ++pos;
        } else if (ch == '.') {
            if (pattern.substr(pos, 3) != ".*?" || isQuantifier(pos + 3))
                return nullptr;
            // Two wildcards in a row are one.
            if (!alternative->segments.back().steps.empty() || alternative->segments.size() == 1)
                alternative->segments.emplace_back();
            pos += 3;
        } else if (ch == '[') {
            const size_t close = pattern.find(']', pos + 1);
            if (close == std::string_view::npos || close == pos + 1 || isQuantifier(close + 1))
                return nullptr;
            std::array<bool, 256> table{};
            for (const char member : pattern.substr(pos + 1, close - pos - 1)) {
                if (member == '\\' || member == '^' || member == '-' || member == '[')
                    return nullptr;
                table[static_cast<unsigned char>(member)] = true;
            }
            addAtom(table);
            pos = close + 1;
        } else if (ch == '\\') {
            if (pos + 1 >= pattern.size())
                return nullptr;
            const auto escaped = static_cast<unsigned char>(pattern[pos + 1]);
            // Only an escaped punctuation byte stands for itself.
            if (escaped >= 0x80 || std::isalnum(escaped) || isQuantifier(pos + 2))
                return nullptr;
            addAtom(single(escaped));
            pos += 2;
        } else if (std::string_view("*+?{}]^$").find(ch) != std::string_view::npos ||
                   isQuantifier(pos + 1)) {
            return nullptr;
        } else {
            addAtom(single(static_cast<unsigned char>(ch)));
            ++pos;
        }
    }
    if (!openGroups.empty())
        return nullptr;
    for (TAlternative& each : plan->alternatives) {
        bool empty = true;
        for (TSegment& segment : each.segments) {
            empty = empty && segment.atomCount == 0 && each.segments.size() == 1;
            for (const TStep& step : segment.steps) {
                if (step.atom < 0)
                    continue;
                const auto& table = plan->atoms[static_cast<size_t>(step.atom)];
                if (std::count(table.begin(), table.end(), true) != 1)
                    break;
                segment.prefix +=
                    static_cast<char>(std::find(table.begin(), table.end(), true) - table.begin());
            }
        }
        if (empty)
            return nullptr; // an empty alternative
    }
    return plan;
}

bool RegexMatch::Participated(int group) const {
    return group >= 0 && group <= highestGroup_ && spans_[static_cast<size_t>(group) * 2] != npos;
}

size_t RegexMatch::Start(int group) const {
    return Participated(group) ? spans_[static_cast<size_t>(group) * 2] : npos;
}

size_t RegexMatch::End(int group) const {
    return Participated(group) ? spans_[static_cast<size_t>(group) * 2 + 1] : npos;
}

std::string_view RegexMatch::Group(std::string_view subject, int group) const {
    if (!Participated(group))
        return {};
    const size_t start = spans_[static_cast<size_t>(group) * 2];
    return subject.substr(start, spans_[static_cast<size_t>(group) * 2 + 1] - start);
}

FeedRegex::FeedRegex(std::string_view pattern, Engine engine) : pattern_(pattern) {
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_.data()), pattern_.size(),
                                     PCRE2_DOTALL, &errorCode, &errorOffset, nullptr);
    if (!code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(errorCode, message, sizeof message);
        throw Error("invalid regular expression \"" + pattern_ + "\" at offset " +
                    std::to_string(errorOffset) + ": " + reinterpret_cast<char*>(message));
    }
    jit_ = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
    uint32_t captures = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
    captureCount_ = static_cast<int>(captures);
    code_ = code;
    if (engine == Engine::Fastest) {
        literal_ = TLiteralPlan::Of(pattern_);
        if (literal_ && literal_->groupCount != captureCount_)
            literal_.reset();
    }
}

FeedRegex::~FeedRegex() {
    pcre2_code_free(static_cast<pcre2_code*>(code_));
}

const FeedRegex& FeedRegex::Get(std::string_view pattern) {
    // Compiled patterns live until the program ends; the parsers use a fixed set of them.
    static std::shared_mutex lock;
    static std::map<std::string, std::unique_ptr<FeedRegex>, std::less<>> cache;
    {
        std::shared_lock reading(lock);
        const auto found = cache.find(pattern);
        if (found != cache.end())
            return *found->second;
    }
    auto compiled = std::make_unique<FeedRegex>(pattern);
    std::unique_lock writing(lock);
    auto [position, inserted] = cache.try_emplace(std::string(pattern), std::move(compiled));
    return *position->second;
}

bool FeedRegex::SearchLiterally(std::string_view subject, size_t offset, RegexMatch& match) const {
    const TLiteralPlan& plan = *literal_;
    // The spans of the alternative found so far that starts first.
    std::vector<size_t> best;
    size_t bestStart = std::string_view::npos;
    std::vector<size_t> spans;
    for (const TLiteralPlan::TAlternative& alternative : plan.alternatives) {
        spans.assign(static_cast<size_t>(plan.groupCount + 1) * 2, RegexMatch::npos);
        size_t cursor = offset;
        size_t start = std::string_view::npos;
        bool found = true;
        for (const TLiteralPlan::TSegment& segment : alternative.segments) {
            const size_t at = plan.Find(segment, subject, cursor);
            // A later alternative that cannot start before the best one is of no use.
            if (at == std::string_view::npos ||
                (start == std::string_view::npos && at >= bestStart)) {
                found = false;
                break;
            }
            if (start == std::string_view::npos)
                start = at;
            size_t index = at;
            for (const TLiteralPlan::TStep& step : segment.steps) {
                if (step.atom >= 0)
                    ++index;
                else
                    spans[static_cast<size_t>(step.group) * 2 + (step.open ? 0 : 1)] = index;
            }
            cursor = index;
        }
        if (!found)
            continue;
        spans[0] = start;
        spans[1] = cursor;
        bestStart = start;
        best.swap(spans);
        if (bestStart == offset)
            break; // no alternative can start earlier
    }
    if (bestStart == std::string_view::npos)
        return false;
    int highest = plan.groupCount;
    while (highest > 0 && best[static_cast<size_t>(highest) * 2] == RegexMatch::npos)
        --highest;
    best.resize(static_cast<size_t>(highest + 1) * 2);
    match.highestGroup_ = highest;
    match.spans_ = std::move(best);
    return true;
}

bool FeedRegex::Search(std::string_view subject, size_t offset, RegexMatch& match) const {
    if (offset > subject.size())
        return false;
    if (literal_)
        return SearchLiterally(subject, offset, match);
    const auto* code = static_cast<const pcre2_code*>(code_);
    MatchResources& resources = ThreadResources();
    pcre2_match_data* data = ThreadMatchData(captureCount_ + 1);
    const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.data());
    int rc = pcre2_match(code, bytes, subject.size(), offset, 0, data, resources.context);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT && jit_) {
        // The interpreter keeps its backtracking on the heap, within the heap limit.
        rc =
            pcre2_match(code, bytes, subject.size(), offset, PCRE2_NO_JIT, data, resources.context);
    }
    if (rc <= 0)
        return false; // no match, or a limit or other error: nothing more is found
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    match.highestGroup_ = rc - 1;
    match.spans_.assign(static_cast<size_t>(rc) * 2, RegexMatch::npos);
    for (int group = 0; group < rc; ++group) {
        const PCRE2_SIZE start = ovector[group * 2];
        if (start == PCRE2_UNSET)
            continue;
        match.spans_[static_cast<size_t>(group) * 2] = start;
        match.spans_[static_cast<size_t>(group) * 2 + 1] = ovector[group * 2 + 1];
    }
    return true;
}

} // namespace tw
