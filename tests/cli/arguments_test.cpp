// The command argument reader: declared options with and without values, plain words in
// order, and errors that name the command and the option at fault.
#include "arguments.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tw::cli {
namespace {

// A list-like command: --news takes a value, --unread does not.
TArguments Read(std::vector<std::string> words) {
    // Every test here shares this declaration table, in which each pair is an option name and
    // whether it takes the next word as its value, so the expected error texts list exactly these
    // two options.
    return TArguments("list", words, {{"--news", true}, {"--unread", false}});
}

// Returns the message of the TCommandError the reader throws, or an empty string when the words
// are accepted, so a case that expects an error also fails when nothing is thrown.
std::string ErrorOf(std::vector<std::string> words) {
    try {
        Read(std::move(words));
    } catch (const TCommandError& error) {
        return error.message;
    }
    return {};
}

TEST(Arguments, OptionsValuesAndPositionalWords) {
    // Only the declared names count as options: "-1" and "-" land among the positionals in their
    // order, and each --news takes the following word.
    const TArguments read = Read({"one", "--news", "12", "-1", "--unread", "--news", "7", "-"});
    EXPECT_TRUE(read.Has("--news"));
    EXPECT_TRUE(read.Has("--unread"));
    EXPECT_EQ(read.Value("--news"), "7"); // the last one wins
    EXPECT_EQ(read.Value("--unread"), std::nullopt);
    EXPECT_EQ(read.Positionals(), (std::vector<std::string>{"one", "-1", "-"}));
    // LastOf gives whichever listed name came latest in the words; --news follows --unread here,
    // and a name that never appears yields "".
    EXPECT_EQ(read.LastOf({"--unread", "--news"}), "--news");
    EXPECT_EQ(read.LastOf({"--other"}), "");

    // A value is the next word, whatever it looks like.
    EXPECT_EQ(Read({"--news", "--unread"}).Value("--news"), "--unread");
    // Because --news swallowed "--unread" as its value, the flag itself was never seen.
    EXPECT_FALSE(Read({"--news", "--unread"}).Has("--unread"));
    EXPECT_EQ(Read({"--news", ""}).Value("--news"), "");

    const TArguments none = Read({});
    EXPECT_FALSE(none.Has("--news"));
    EXPECT_TRUE(none.Positionals().empty());
}

TEST(Arguments, BadInputIsNamed) {
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    // Matching is exact and case-sensitive, and "--news=3" is not split at '=', so both are
    // unknown; a value option as the last word has nothing to take.
    const Case cases[] = {
        {{"--bogus"}, "list: unknown option --bogus (it knows --news, --unread)"},
        {{"--news"}, "list --news needs a value"},
        {{"--unread", "--news"}, "list --news needs a value"},
        {{"--Unread"}, "list: unknown option --Unread (it knows --news, --unread)"},
        {{"--news=3"}, "list: unknown option --news=3 (it knows --news, --unread)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.words), c.message);

    try {
        // A command that declares no options says "it takes none" instead of listing them.
        TArguments("date", {"--x"}, {});
        ADD_FAILURE() << "no error";
    } catch (const TCommandError& error) {
        EXPECT_EQ(error.message, "date: unknown option --x (it takes none)");
    }
    const TArguments two = Read({"a", "b"});
    // AllowPositionals(n) throws on the first word past n, which here is "b".
    EXPECT_NO_THROW(two.AllowPositionals(2));
    try {
        two.AllowPositionals(1);
        ADD_FAILURE() << "no error";
    } catch (const TCommandError& error) {
        EXPECT_EQ(error.message, "list: unknown argument b");
    }
}

TEST(Arguments, WholeNumbers) {
    EXPECT_EQ(WholeNumber("0"), 0);
    EXPECT_EQ(WholeNumber("42"), 42);
    EXPECT_EQ(WholeNumber("-7"), -7);
    EXPECT_EQ(WholeNumber("9223372036854775807"), INT64_MAX);
    // Only an optional minus and digits that fit in int64 pass; INT64_MAX plus one, signs, spaces
    // and decimals are refused.
    for (const char* text : {"", "x", "1x", " 1", "1 ", "+1", "9223372036854775808", "1.5"})
        EXPECT_EQ(WholeNumber(text), std::nullopt) << text;
}

} // namespace
} // namespace tw::cli
