/*
 * Runs a program to completion for a test and collects its exit status, standard output and
 * standard error. The child's environment is this process's own with TZ replaced, and its standard
 * input is read from a temporary file holding `input`. Its output arrives through a pipe that is
 * drained before waiting, and its errors through a temporary file read back afterwards. When the
 * pipe or the spawn fails, the result keeps status -1.
 */
#include "cli_runner.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tw::test {

namespace {

// Appends until read returns 0 at end of file or -1 on an error; either one ends the loop.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    return text;
}

} // namespace

// Runs with empty standard input.
CliRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& zone) {
    return RunProgramWithInput(program, arguments, {}, zone);
}

CliRun RunProgramWithInput(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& input, const std::string& zone) {
    // Any inherited TZ entry is dropped, so the child sees exactly one TZ, the given zone.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (std::string(*entry).rfind("TZ=", 0) != 0)
            environment.emplace_back(*entry);
    environment.push_back("TZ=" + zone);
    std::vector<std::string> args = {program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv, envp;
    for (auto& argument : args)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    CliRun result;
    int outPipe[2];
    // Without a pipe, nothing is started, and the result keeps status -1 and empty texts.
    if (::pipe(outPipe) != 0)
        return result;
    // When no temporary file can be made, the dup2 is skipped and the child writes its errors to
    // this process's standard error.
    char errName[] = "/tmp/tw_cli_err_XXXXXX";
    const int errFile = ::mkstemp(errName);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    if (errFile >= 0)
        posix_spawn_file_actions_adddup2(&actions, errFile, 2);
    // The child must not hold the read end; only this process reads from it.
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    // Standard input from a file: the program reads it at its own pace, nothing can block.
    char inName[] = "/tmp/tw_cli_in_XXXXXX";
    const int inFile = ::mkstemp(inName);
    if (inFile >= 0) {
        if (::write(inFile, input.data(), input.size()) == static_cast<ssize_t>(input.size()))
            ::lseek(inFile, 0, SEEK_SET);
        posix_spawn_file_actions_adddup2(&actions, inFile, 0);
    }
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    if (spawned == 0) {
        // Output is drained before waitpid, so a child writing more than the pipe holds is not
        // left blocked.
        result.out = ReadAll(outPipe[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ::close(outPipe[0]);
    if (inFile >= 0) {
        ::close(inFile);
        ::unlink(inName);
    }
    // The file offset is at the end after the child's writes, so it is rewound before the errors
    // are read back.
    if (errFile >= 0) {
        ::lseek(errFile, 0, SEEK_SET);
        result.err = ReadAll(errFile);
        ::close(errFile);
        ::unlink(errName);
    }
    return result;
}

} // namespace tw::test
