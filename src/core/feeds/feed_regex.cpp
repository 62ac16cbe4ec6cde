#include "feeds/feed_regex.h"

#include "platform/errors.h"

#define PCRE2_CODE_UNIT_WIDTH 8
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

FeedRegex::FeedRegex(std::string_view pattern) : pattern_(pattern) {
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

bool FeedRegex::Search(std::string_view subject, size_t offset, RegexMatch& match) const {
    if (offset > subject.size())
        return false;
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
