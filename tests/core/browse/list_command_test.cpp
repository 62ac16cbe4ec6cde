// tidewire-cli list and list --news, run as a user would run them on a store made in a
// temporary home.
#include "store/data_module.h"
#include "store/lite_db.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Declared so that the child's environment can be built from this process's own.
extern char** environ;

namespace tw {
namespace {

// A status of -1 means the program could not be spawned or did not exit normally.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Reads in 16 KiB pieces until read returns 0 at end of file, or a negative value on error. Both
// end the text with whatever was read so far.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[16384];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    return text;
}

// Runs the program in UTC; standard error goes to a file so neither pipe can fill up.
RunResult RunCli(std::vector<std::string> arguments) {
    // TZ=UTC goes first and any inherited TZ entry is dropped, so the printed dates do not depend
    // on the machine's zone. rfind with position 0 is a prefix test.
    std::vector<std::string> environment = {"TZ=UTC"};
    for (char** entry = environ; *entry; ++entry) {
        if (std::string(*entry).rfind("TZ=", 0) != 0)
            environment.emplace_back(*entry);
    }
    // posix_spawn, unlike posix_spawnp, does not search PATH, so argv[0] must be a usable path to
    // the program.
    arguments.insert(arguments.begin(), TW_CLI_PROGRAM);
    // These pointers point into the strings of arguments and environment, so both vectors must
    // stay unchanged until the spawn returns.
    std::vector<char*> argv, envp;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int outPipe[2];
    EXPECT_EQ(::pipe(outPipe), 0);
    char errName[] = "/tmp/tw_list_err_XXXXXX";
    const int errFile = ::mkstemp(errName);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errFile, 2);
    // The child must not keep the read end open. End of file on the pipe depends on every write
    // end being closed, including the parent's, which is closed right after the spawn.
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    pid_t pid = 0;
    RunResult result;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    // All of standard output is read before waitpid. Waiting first could hang once the child fills
    // the pipe.
    if (spawned == 0) {
        result.out = ReadAll(outPipe[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child killed by a signal reports -1, which fails every status check.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::close(outPipe[0]);
    ::lseek(errFile, 0, SEEK_SET);
    // The error file was written through the child's descriptor, so it is rewound before reading.
    result.err = ReadAll(errFile);
    ::close(errFile);
    ::unlink(errName);
    return result;
}

// The store holds folder 101 with channel 1, which has three items (one hidden by mark H), and
// top-level channel 2, which is empty. The hidden item is left out of both the counts and the
// lists.
class ListCommand : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-list-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern + "/";
        TDM dm(home_);
        TliteDB& db = dm.DB();
        db.SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind,line_No) "
                   "values(101,0,'Folder 5#1$;','',0,1)");
        db.SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No) "
                   "values(1,101,?,'http://a/',14,1)",
                   {"Daily\x1b[2J news"});
        db.SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No) "
                   "values(2,0,'Top','http://b/',14,1)");
        const char* news = "insert into News(New_id,Channel_id,ifread,mark,title,link,pubtime) "
                           "values(?,1,?,?,?,'l',?)";
        // Pubtime 45000.5 is day 45000 at noon, printed in UTC as 2023-03-15 12:00:00. In the same
        // way, 45001.25 prints as 2023-03-16 06:00:00.
        db.SQLExec(news, {1, "Y", "N", "Old 10#1$;", 45000.5});
        db.SQLExec(news, {2, "N", "N", "New\nline", 45001.25});
        db.SQLExec(news, {3, "N", "H", "Hidden", 45002.0});
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    std::string home_;
};

TEST_F(ListCommand, PrintsTheTreeWithCaptions) {
    const RunResult run = RunCli({"--home", home_, "list"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The folder shows its unread count, 1. Channel 1 shows 1 unread of 2 shown items plus its
    // number, indented under the folder, and channel 2 shows 0/0.
    EXPECT_EQ(run.out, "Folder 5%(1)\n  Daily [2J news(1/2) [1]\nTop(0/0) [2]\n");
}

TEST_F(ListCommand, PrintsTheItemsOfAChannel) {
    RunResult run = RunCli({"--home", home_, "list", "--news", "1"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Items are listed newest first, the newline in a title becomes a space, and the hidden item
    // is omitted. With --unread, only the N row remains.
    EXPECT_EQ(run.out, "N  2023-03-16 06:00:00  New line\n"
                       "Y  2023-03-15 12:00:00  Old 10%\n");
    run = RunCli({"--home", home_, "list", "--news", "1", "--unread"});
    EXPECT_EQ(run.out, "N  2023-03-16 06:00:00  New line\n");
}

TEST_F(ListCommand, RefusesWhatItCannotList) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // The missing home must produce an error, and the check at the end proves the command did not
    // create it.
    const std::string missing = home_ + "none/";
    const Case cases[] = {
        {{"--home", home_, "list", "--news", "9"}, "no channel with the number 9"},
        {{"--home", home_, "list", "--news", "x"}, "needs a channel number"},
        {{"--home", home_, "list", "--unread"}, "goes with --news"},
        {{"--home", missing, "list"}, "no news store at " + missing},
    };
    for (const Case& c : cases) {
        const RunResult run = RunCli(c.arguments);
        // Every refusal exits with 1, names its reason on standard error and prints nothing on
        // standard output.
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
}

} // namespace
} // namespace tw
