// Runs a built program (tidewire-cli, tidewire-hook) as a user would, for tests: the
// arguments as given, the environment inherited with TZ set, standard output read through a
// pipe and standard error through a file so that neither can fill up and block.
#pragma once

#include <string>
#include <vector>

namespace tw::test {

struct CliRun {
    int status = -1; // the exit status, or 128 + the signal that ended the program
    std::string out;
    std::string err;
};

CliRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& zone = "UTC");
// The same with `input` on standard input (for a password read from there).
CliRun RunProgramWithInput(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& input, const std::string& zone = "UTC");

} // namespace tw::test
