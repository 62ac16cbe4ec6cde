// The commands of tidewire-cli. Each command lives in its own file and is listed once in the
// command table (commands.cpp).
#pragma once

#include <string>
#include <vector>

namespace tw::cli {

// What every command gets: its arguments (without the command name) and the global options.
struct CommandContext {
    std::vector<std::string> arguments;
    std::string homeFolder; // from --home, empty when not given
};

// Thrown for bad input: main prints "tidewire-cli: <message>" on one line and exits with 1.
struct CommandError {
    std::string message;
};

struct Command {
    const char* name;
    const char* usage;   // arguments, for the help text
    const char* summary; // one line
    int (*run)(const CommandContext& context);
};

const std::vector<Command>& CommandTable();

int RunParse(const CommandContext& context);
int RunDate(const CommandContext& context);
int RunList(const CommandContext& context);
int RunAdd(const CommandContext& context);
int RunUpdate(const CommandContext& context);
int RunImport(const CommandContext& context);
int RunExportOpml(const CommandContext& context);
int RunExportNews(const CommandContext& context);
int RunRender(const CommandContext& context);

} // namespace tw::cli
