/*
 * Runtime helpers of IntFormat: the call that fails a format's compile-time check, and the
 * splicing of integer arguments, already turned into text, into a format.
 */
#include "store/sql_param.h"

#include "platform/errors.h"

namespace tw {

namespace detail {

void ReportBadIntFormat() {
    // Reached only outside a constant evaluation; inside the consteval constructor the call itself
    // stops compilation.
    throw Error("statement format with a conversion other than %d");
}

std::string ExpandIntFormat(const char* format, const std::vector<std::string>& args) {
    std::string result;
    std::size_t next = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            result += *p;
            continue;
        }
        // Only the conversion is copied: "at %ld" with {"40"} gives "at 40". After the 'l's, p
        // rests on the letter, which the loop's ++p skips.
        ++p;
        if (*p == '\0')
            break;
        if (*p == '%') {
            result += '%';
            continue;
        }
        while (*p == 'l')
            ++p;
        if (*p == '\0')
            break;
        // The conversion letter was checked when compiling; only the argument goes in.
        if (next < args.size())
            result += args[next++];
    }
    return result;
}

} // namespace detail

} // namespace tw
