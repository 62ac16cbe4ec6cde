// The one reader of a tidewire-cli command's arguments. A command declares its options
// ("--group" with a value, "--unread" without) and gets back the options given and the plain
// words in order. Bad input throws TCommandError with a message that names the command and the
// option at fault. Not for the global options before the command (main.cpp reads those).
#pragma once

#include "commands.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::cli {

struct TOptionSpec {
    std::string_view name; // with its dashes: "--group"
    bool takesValue = false;
};

class TArguments {
public:
    // Reads `arguments`. A word that starts with "--" is an option and must be declared; an
    // option that takes a value takes the next word, whatever it is. Every other word
    // (including "-" and words such as "-1") is a positional word.
    TArguments(std::string_view command, const std::vector<std::string>& arguments,
               std::initializer_list<TOptionSpec> options);

    // Whether the option was given at least once.
    bool Has(std::string_view option) const;
    // The value of the option's last occurrence; nullopt when it was not given.
    std::optional<std::string> Value(std::string_view option) const;
    // Of the given options among `options`, the one given last; empty when none was.
    std::string_view LastOf(std::initializer_list<std::string_view> options) const;

    const std::vector<std::string>& Positionals() const { return positionals_; }
    // Throws "<command>: unknown argument <word>" for the first positional word past `count`.
    void AllowPositionals(std::size_t count) const;

private:
    std::string command_;
    std::vector<std::pair<std::string, std::optional<std::string>>> given_; // in order
    std::vector<std::string> positionals_;
};

// A whole decimal number (an optional "-" and digits, nothing else); nullopt otherwise.
std::optional<std::int64_t> WholeNumber(std::string_view text);

} // namespace tw::cli
