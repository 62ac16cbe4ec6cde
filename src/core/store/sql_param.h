// Values handed to statements of the news store. Every value reaches the engine as a bound
// parameter ("?" in the statement text), never as part of the text, so nothing a feed or a
// user supplies can change what a statement does. The printf-style formats that remain
// (IntFormat) accept integers only; a "%s" in such a format does not compile.
#pragma once

#include "platform/date_time.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace tw {

// A text bound without a copy: the caller keeps it alive and unchanged while the statement
// runs, so it only suits a value passed straight to the call (never a queued statement).
struct SQLTextView {
    std::string_view text;
    friend bool operator==(const SQLTextView&, const SQLTextView&) = default;
};

// One bound value: NULL, integer, floating-point number or text.
class SQLParam {
public:
    using Storage = std::variant<std::nullptr_t, std::int64_t, double, std::string, SQLTextView>;

    SQLParam() : value_(nullptr) {}
    SQLParam(std::nullptr_t) : value_(nullptr) {}
    template <std::integral Int>
    requires(!std::same_as<Int, bool> && !std::same_as<Int, char>) SQLParam(Int value)
        : value_(static_cast<std::int64_t>(value)) {}
    SQLParam(double value) : value_(value) {}
    SQLParam(std::string value) : value_(std::move(value)) {}
    SQLParam(std::string_view value) : value_(std::string(value)) {}
    SQLParam(const char* value) : value_(std::string(value)) {}
    SQLParam(SQLTextView value) : value_(value) {}

    bool IsNull() const { return std::holds_alternative<std::nullptr_t>(value_); }
    const Storage& Value() const { return value_; }

private:
    Storage value_;
};

// A text for a statement run at once (see SQLTextView): an arriving item's fields are bound
// where they are, not copied.
inline SQLParam SQLBorrowed(std::string_view text) {
    return SQLParam(SQLTextView{text});
}

// A flag column's one-character literal ('Y'/'N', a label letter).
inline SQLParam SQLChar(char flag) {
    return SQLParam(std::string(1, flag));
}

// A time value as the store keeps it: days since 1899-12-30 at full double precision, so an
// item published at 10:00 reads back as 10:00 and items minutes apart keep their order. Rows
// written by older versions hold times rounded to 0.01 day (14.4 minutes); they are read as
// they are and compare with new ones as plain numbers.
inline SQLParam SQLTime(TDateTime value) {
    return SQLParam(static_cast<double>(value));
}

// The values of one statement, taken from a braced list or a vector. It only refers to
// them, so it lives no longer than the call it is passed to.
class SQLArgs {
public:
    SQLArgs() = default;
    // A braced list lives until the end of the full expression, the call that takes it; the
    // compiler's warning about the list's lifetime does not apply to this use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winit-list-lifetime"
#endif
    SQLArgs(std::initializer_list<SQLParam> values) : data_(values.begin()), size_(values.size()) {}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    SQLArgs(const std::vector<SQLParam>& values) : data_(values.data()), size_(values.size()) {}

    const SQLParam* begin() const {
        return data_;
    }
    const SQLParam* end() const {
        return data_ + size_;
    }
    std::size_t size() const {
        return size_;
    }
    bool empty() const {
        return size_ == 0;
    }

private:
    const SQLParam* data_ = nullptr;
    std::size_t size_ = 0;
};

namespace detail {

// Counts the integer conversions of a format ("%d", "%i", "%u" with an optional "l" or "ll";
// "%%" is a percent sign) and returns -1 for anything else.
consteval int CountIntConversions(const char* format) {
    int count = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        if (*p == 'l')
            ++p;
        if (*p == 'l')
            ++p;
        if (*p != 'd' && *p != 'i' && *p != 'u')
            return -1;
        ++count;
    }
    return count;
}

void ReportBadIntFormat(); // not constexpr: calling it in a constant evaluation fails it

template <class T>
concept FormatInt = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>;

std::string ExpandIntFormat(const char* format, const std::vector<std::string>& args);

} // namespace detail

// A statement format whose only conversions are integer ones, checked when compiling:
// the number of conversions must match the number of integer arguments.
template <class... Args> class IntFormat {
public:
    template <class Text>
    requires std::convertible_to<const Text&, const char*>
    consteval IntFormat(const Text& format) : format_(format) {
        if (detail::CountIntConversions(format_) != static_cast<int>(sizeof...(Args)))
            detail::ReportBadIntFormat();
    }
    const char* Text() const { return format_; }

private:
    const char* format_;
};

template <detail::FormatInt... Args>
std::string FormatIntSQL(IntFormat<std::type_identity_t<Args>...> format, Args... args) {
    return detail::ExpandIntFormat(format.Text(), {std::to_string(args)...});
}

} // namespace tw
