// Keyword tests of news watches.
#include "browse/watch_match.h"

#include "app/text_helpers.h"

#include <algorithm>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace tw {

namespace {

// True also for empty text. Only bytes below 0x80 count, so any UTF-8 multibyte sequence makes the
// text non-ASCII and moves ContainsKeyword off the byte-wise ASCII path.
bool IsAsciiText(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

// Only A to Z change. Every other byte, including each byte of a UTF-8 sequence, is compared as it
// is.
char AsciiLower(char ch) {
    return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}

// Empty `part` would be found at the start, so callers reject an empty keyword before calling
// this.
bool FindAsciiNoCase(std::string_view text, std::string_view part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [](char a, char b) { return AsciiLower(a) == AsciiLower(b); }) != text.end();
}

// Simple (one to one) case folding, so that every position of the folded text is the same
// position in the original and word boundaries found in one hold in the other. Text whose
// folding would change its length (a character folding across planes) stays unfolded.
icu::UnicodeString SimpleFold(const icu::UnicodeString& text) {
    icu::UnicodeString folded;
    // Advancing by U16_LENGTH reads a surrogate pair as one code point instead of folding its
    // halves separately.
    for (int32_t i = 0; i < text.length();) {
        const UChar32 ch = text.char32At(i);
        folded.append(u_foldCase(ch, U_FOLD_CASE_DEFAULT));
        i += U16_LENGTH(ch);
    }
    // When the lengths differ, the whole text stays unfolded, not just the character that caused
    // it. A caseless whole-word test then compares that text with its original case.
    return folded.length() == text.length() ? folded : text;
}

// One word-boundary iterator per thread: building one costs far more than a test.
icu::BreakIterator* WordBreaks() {
    // The lambda runs once per thread. If ICU fails, this thread keeps a null iterator and never
    // retries, so its whole-word tests all return false.
    thread_local std::unique_ptr<icu::BreakIterator> breaks = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            made.reset();
        return made;
    }();
    return breaks.get();
}

// An occurrence of `keyword` in `text` that starts and ends at word boundaries.
bool ContainsWholeWord(std::string_view text, std::string_view keyword, bool caseSensitive) {
    const icu::UnicodeString original = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString part = icu::UnicodeString::fromUTF8(
        icu::StringPiece(keyword.data(), static_cast<int32_t>(keyword.size())));
    // Boundaries are computed on `original` but offsets come from `searched`. That works only
    // because SimpleFold keeps both the same length.
    const icu::UnicodeString searched = caseSensitive ? original : SimpleFold(original);
    if (!caseSensitive)
        part = SimpleFold(part);
    if (part.isEmpty())
        return false;
    icu::BreakIterator* breaks = WordBreaks();
    // Without an iterator the answer is false rather than a plain substring match.
    if (!breaks)
        return false;
    breaks->setText(original);
    // A keyword longer than the text makes the bound negative, so the loop never runs. In "network
    // net" with "net", the hit at 0 fails because 3 is inside "network". The next hit at 8 has
    // boundaries at 8 and 11, so the result is true.
    for (int32_t from = 0; from <= searched.length() - part.length();) {
        const int32_t at = searched.indexOf(part, from);
        if (at < 0)
            return false;
        if (breaks->isBoundary(at) && breaks->isBoundary(at + part.length()))
            return true;
        // Moving on by one, not by the keyword's length, also tries overlapping occurrences.
        from = at + 1;
    }
    return false;
}

} // namespace

std::string JoinKeywords(const std::vector<std::string>& keywords) {
    std::string text;
    // The last keyword also gets CR LF: {"a","b"} becomes "a\r\nb\r\n", and an empty vector gives
    // "".
    for (const std::string& keyword : keywords)
        text.append(keyword).append("\r\n");
    return text;
}

std::vector<std::string> SplitKeywords(std::string_view text) {
    std::vector<std::string> keywords;
    std::size_t start = 0;
    // Using <= lets the final piece after the last separator be read. For "a\r\nb\r\n" the last
    // pass starts at 6, finds nothing and stops at 7. Empty keywords are therefore lost on a round
    // trip through JoinKeywords.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            keywords.emplace_back(text.substr(start, end - start));
        // A line ends with CR LF, a lone CR or a lone LF.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() &&
            text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return keywords;
}

bool IsExclusionKeyword(std::string_view keyword) {
    // A lone "-" is also an exclusion. The matcher drops it because nothing follows the minus.
    return !keyword.empty() && keyword.front() == '-';
}

bool ContainsKeyword(std::string_view text, std::string_view keyword, bool caseSensitive,
                     bool wholeWords) {
    // With case, text with fewer bytes than the keyword cannot hold it. Without case, only empty
    // text is rejected, because folding can change byte lengths.
    if (keyword.empty() || text.size() < (caseSensitive ? keyword.size() : 1))
        return false;
    const bool ascii = IsAsciiText(keyword) && IsAsciiText(text);
    // The quick test first: most items do not contain the keyword anywhere.
    if (caseSensitive) {
        if (text.find(keyword) == std::string_view::npos)
            return false;
    } else if (ascii) {
        if (!FindAsciiNoCase(text, keyword))
            return false;
    } else if (!wholeWords) {
        // Non-ASCII caseless text without whole words is settled here by comparing the FoldCase
        // forms. Only caseless whole-word tests on non-ASCII text reach ContainsWholeWord without
        // a quick test first.
        return FoldCase(text).find(FoldCase(keyword)) != std::string::npos;
    }
    if (!wholeWords)
        return true;
    return ContainsWholeWord(text, keyword, caseSensitive);
}

TWatchMatcher::TWatchMatcher(const std::vector<std::string>& keywords, const TWatchOptions& options)
    : options_(options) {
    // Keyword order is kept. A minus is stripped from exclusions, and empty keywords and a bare
    // "-" are dropped.
    for (const std::string& keyword : keywords) {
        if (IsExclusionKeyword(keyword)) {
            if (keyword.size() > 1)
                exclusions_.push_back(keyword.substr(1));
        } else if (!keyword.empty()) {
            positives_.push_back(keyword);
        }
    }
}

TWatchMatcher::~TWatchMatcher() = default;

bool TWatchMatcher::Occurs(std::string_view keyword, std::string_view title,
                           std::string_view description) const {
    // The description is searched only when the title does not already hold the keyword.
    return (options_.inTitle &&
            ContainsKeyword(title, keyword, options_.caseSensitive, options_.wholeWords)) ||
           (options_.inDescription &&
            ContainsKeyword(description, keyword, options_.caseSensitive, options_.wholeWords));
}

bool TWatchMatcher::Matches(std::string_view title, std::string_view description) const {
    if (positives_.empty() || (!options_.inTitle && !options_.inDescription))
        return false;
    // An exclusion found in either searched place rejects the item before any positive keyword is
    // tried.
    for (const std::string& excluded : exclusions_)
        if (Occurs(excluded, title, description))
            return false;
    if (options_.matchAll)
        return std::all_of(positives_.begin(), positives_.end(), [&](const std::string& keyword) {
            return Occurs(keyword, title, description);
        });
    return std::any_of(positives_.begin(), positives_.end(), [&](const std::string& keyword) {
        return Occurs(keyword, title, description);
    });
}

} // namespace tw
