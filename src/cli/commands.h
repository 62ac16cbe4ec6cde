// The commands of tidewire-cli. Each command lives in its own file and is listed once in the
// command table (commands.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tw {
struct TTreeSettings;
}

namespace tw::cli {

// What every command gets: its arguments (without the command name) and the global options.
struct TCommandContext {
    std::vector<std::string> arguments;
    std::string homeFolder; // from --home, empty when not given
};

// Thrown for bad input: main prints "tidewire-cli: <message>" on one line and exits with 1.
struct TCommandError {
    std::string message;
};

struct TCommand {
    const char* name;
    const char* usage;   // arguments, for the help text
    const char* summary; // one line
    int (*run)(const TCommandContext& context);
};

const std::vector<TCommand>& CommandTable();

// Feed text going to a terminal: control characters (escape sequences, line breaks) become
// spaces, so that a title can neither split a line nor drive the terminal.
std::string OneLine(std::string_view text);

// The tree settings of the store in `homeFolder` as every command uses them: no counts cache
// (the cache is the reader's), and the interval settings new channels take from the settings
// file.
TTreeSettings CommandTreeSettings(const std::string& homeFolder);

int RunParse(const TCommandContext& context);
int RunDate(const TCommandContext& context);
int RunList(const TCommandContext& context);
int RunMark(const TCommandContext& context);
int RunAdd(const TCommandContext& context);
int RunUpdate(const TCommandContext& context);
int RunImport(const TCommandContext& context);
int RunExportOpml(const TCommandContext& context);
int RunExportNews(const TCommandContext& context);
int RunRender(const TCommandContext& context);
int RunShare(const TCommandContext& context);
int RunBlog(const TCommandContext& context);
int RunCleanup(const TCommandContext& context);
int RunConfig(const TCommandContext& context);
int RunFavorites(const TCommandContext& context);
int RunSearch(const TCommandContext& context);
int RunWatch(const TCommandContext& context);
int RunDownload(const TCommandContext& context);
int RunIcons(const TCommandContext& context);
int RunDiscover(const TCommandContext& context);
int RunWebSearch(const TCommandContext& context);
int RunAccount(const TCommandContext& context);
int RunSync(const TCommandContext& context);
int RunChannel(const TCommandContext& context);
int RunRule(const TCommandContext& context);
int RunFullText(const TCommandContext& context);
int RunEnclosures(const TCommandContext& context);
// enclosures download: the words after "download".
int RunEnclosureDownload(const TCommandContext& context, const std::vector<std::string>& words);
// enclosures list: the words after "list".
int RunEnclosureList(const TCommandContext& context, const std::vector<std::string>& words);

} // namespace tw::cli
