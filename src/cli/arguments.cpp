// The argument reader of the tidewire-cli commands.
#include "arguments.h"

#include <algorithm>
#include <charconv>

namespace tw::cli {

// Scans the words once, left to right. An option must match a declared name exactly, so
// "--group=News" is refused as unknown, and a bare "--" is refused too unless it is declared. Each
// option given is kept in order together with its value, so that repeats and later occurrences can
// be resolved afterwards.
TArguments::TArguments(std::string_view command, const std::vector<std::string>& arguments,
                       std::initializer_list<TOptionSpec> options)
    : command_(command) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (word.rfind("--", 0) != 0) {
            positionals_.push_back(word);
            continue;
        }
        const auto spec =
            std::find_if(options.begin(), options.end(),
                         [&](const TOptionSpec& option) { return option.name == word; });
        // The message lists every declared name, e.g. "add: unknown option --x (it knows
        // --group)"; a command that declares nothing says "(it takes none)".
        if (spec == options.end()) {
            std::string known;
            for (const TOptionSpec& option : options)
                known += (known.empty() ? "" : ", ") + std::string(option.name);
            throw TCommandError{command_ + ": unknown option " + word +
                                (known.empty() ? " (it takes none)" : " (it knows " + known + ")")};
        }
        if (!spec->takesValue) {
            given_.emplace_back(word, std::nullopt);
            continue;
        }
        if (i + 1 >= arguments.size())
            throw TCommandError{command_ + " " + word + " needs a value"};
        // Advancing i here consumes the value, so it never also lands among the positional words.
        given_.emplace_back(word, arguments[++i]);
    }
}

bool TArguments::Has(std::string_view option) const {
    return std::any_of(given_.begin(), given_.end(),
                       [&](const auto& entry) { return entry.first == option; });
}

// Scans from the back, so the last occurrence wins. A flag declared without a value yields nullopt
// here even when given; test flags with Has.
std::optional<std::string> TArguments::Value(std::string_view option) const {
    for (auto it = given_.rbegin(); it != given_.rend(); ++it)
        if (it->first == option)
            return it->second;
    return std::nullopt;
}

// Checks the given options from the back, e.g. "--ignore-cache --use-cache" yields "--use-cache".
std::string_view TArguments::LastOf(std::initializer_list<std::string_view> options) const {
    for (auto it = given_.rbegin(); it != given_.rend(); ++it)
        for (std::string_view option : options)
            if (it->first == option)
                return option;
    return {};
}

// positionals_[count] is the first surplus word; with count 0 it is the first positional.
void TArguments::AllowPositionals(std::size_t count) const {
    if (positionals_.size() > count)
        throw TCommandError{command_ + ": unknown argument " + positionals_[count]};
}

// from_chars accepts a leading "-" but not "+" or spaces; trailing text ("12x"), empty text and
// values beyond int64 all give nullopt, e.g. "-5" gives -5.
std::optional<std::int64_t> WholeNumber(std::string_view text) {
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

} // namespace tw::cli
