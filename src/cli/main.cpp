// tidewire-cli: the headless front end. Global options come before the command:
//   tidewire-cli [--home DIR] [--verbose] COMMAND ARGUMENTS...
// --verbose turns the debug log on (lines on standard error, see platform/debug_log.h).
// Bad input gives one line on standard error and exit status 1; a wrong command line gives
// the usage and exit status 2.
#include "app/global.h"
#include "commands.h"
#include "feeds/version_check.h"
#include "platform/debug_log.h"
#include "platform/errors.h"
#include "platform/paths.h"

#include <exception>
#include <iostream>
#include <string>

namespace {

void PrintUsage(std::ostream& out) {
    out << "usage: tidewire-cli [--home DIR] [--verbose] COMMAND [ARGUMENTS]\n"
           "       tidewire-cli --version | --help\n\ncommands:\n";
    for (const tw::cli::TCommand& command : tw::cli::CommandTable())
        out << "  " << command.name << ' ' << command.usage << "\n      " << command.summary
            << '\n';
}

} // namespace

int main(int argc, char** argv) {
    tw::cli::TCommandContext context;
    int index = 1;
    for (; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--home") {
            if (index + 1 >= argc) {
                std::cerr << "tidewire-cli: --home needs a folder\n";
                return 2;
            }
            context.homeFolder = argv[++index];
        } else if (argument.rfind("--home=", 0) == 0) {
            context.homeFolder = argument.substr(7);
        } else if (argument == "--verbose") {
            tw::EnableDebugLog(true);
        } else if (argument == "--version") {
            std::cout << "tidewire-cli " << tw::kProgramVersion << '\n';
            return 0;
        } else if (argument == "--help" || argument == "-h") {
            PrintUsage(std::cout);
            return 0;
        } else if (argument.rfind("--", 0) == 0) {
            std::cerr << "tidewire-cli: unknown option " << argument << '\n';
            PrintUsage(std::cerr);
            return 2;
        } else {
            break;
        }
    }
    if (index >= argc) {
        PrintUsage(std::cerr);
        return 2;
    }
    const std::string name = argv[index];
    for (const tw::cli::TCommand& command : tw::cli::CommandTable()) {
        if (name != command.name)
            continue;
        context.arguments.assign(argv + index + 1, argv + argc);
        try {
            // A home that has settings lends them to the commands (the proxy for downloads,
            // retention and intervals); a new home is not created just for them.
            const std::string home = tw::ResolveHomeFolder(context.homeFolder);
            if (tw::FileExists(home + tw::TGlobal::kSettingsFileName))
                tw::CreateGlobal(home, tw::TGlobal::Mode::Headless);
            return command.run(context);
        } catch (const tw::cli::TCommandError& error) {
            std::cerr << "tidewire-cli: " << error.message << '\n';
        } catch (const tw::SilentAbort&) {
            tw::DebugLog("tidewire-cli", "ended after a message that was shown");
        } catch (const std::exception& error) {
            std::cerr << "tidewire-cli: " << name << ": " << error.what() << '\n';
        }
        return 1;
    }
    std::cerr << "tidewire-cli: unknown command " << name << '\n';
    PrintUsage(std::cerr);
    return 2;
}
