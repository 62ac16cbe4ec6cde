#include "commands.h"

namespace tw::cli {

const std::vector<Command>& CommandTable() {
    static const std::vector<Command> commands = {
        {"parse", "FILE|URL", "print a feed's channel and the items an update would store",
         RunParse},
        {"date", "TEXT", "print the date-time a feed date text stands for", RunDate},
    };
    return commands;
}

} // namespace tw::cli
