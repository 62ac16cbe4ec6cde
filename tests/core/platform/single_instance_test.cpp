// The single-instance lock: one holder per lock file, released when the holder ends, never
// inherited by programs the holder starts.
#include "platform/single_instance.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tw {
namespace {

// Each test gets its own temporary folder, named after the process id and the test name, which
// holds the lock file and the runtime and cache folders. XDG_RUNTIME_DIR and XDG_CACHE_HOME point
// into it, so PrivateRuntimeFolder and its fallback resolve there.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("tw-lock-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        lockPath_ = (dir_ / "instance.lock").string();
        // The old value is kept so that TearDown can restore it. Without this, later tests in the
        // same process would still see this test's folders.
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            oldRuntime_ = old;
        ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        if (const char* old = std::getenv("XDG_CACHE_HOME"))
            oldCache_ = old;
        ::setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
    }
    void TearDown() override {
        if (oldRuntime_)
            ::setenv("XDG_RUNTIME_DIR", oldRuntime_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        if (oldCache_)
            ::setenv("XDG_CACHE_HOME", oldCache_->c_str(), 1);
        else
            ::unsetenv("XDG_CACHE_HOME");
        // The folder is removed only after both variables have been put back.
        std::filesystem::remove_all(dir_);
    }

    std::filesystem::path dir_;
    std::string lockPath_;
    // The optional tells a variable that was unset from one set to an empty string, so TearDown
    // unsets only the ones that were unset before.
    std::optional<std::string> oldRuntime_;
    std::optional<std::string> oldCache_;
};

// The lock belongs to the object, not the process. The holder may call TryAcquire again and still
// gets Acquired, while a second object on the same path in the same process gets HeldByOther until
// Release.
TEST_F(SingleInstanceTest, SecondHolderSeesTheLockUntilTheFirstReleasesIt) {
    SingleInstance first(lockPath_);
    SingleInstance second(lockPath_);
    EXPECT_EQ(first.TryAcquire(), SingleInstance::State::Acquired);
    EXPECT_EQ(first.TryAcquire(), SingleInstance::State::Acquired);
    EXPECT_EQ(second.TryAcquire(), SingleInstance::State::HeldByOther);
    EXPECT_TRUE(second.HeldByOther());
    first.Release();
    EXPECT_EQ(second.TryAcquire(), SingleInstance::State::Acquired);
}

TEST_F(SingleInstanceTest, LockEndsWithTheHoldingProcess) {
    // ready carries the child's one-character result to the parent. finish keeps the child
    // waiting: its read returns only when the parent closes the write end.
    int ready[2], finish[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(finish), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child takes the lock, reports 'A' or 'X', then blocks on finish. It leaves through _exit
    // with no Release, so only the end of the process can free the lock.
    if (child == 0) {
        ::alarm(30); // bounded, whatever happens to the parent
        ::close(ready[0]);
        ::close(finish[1]);
        SingleInstance held(lockPath_);
        const char state = held.TryAcquire() == SingleInstance::State::Acquired ? 'A' : 'X';
        [[maybe_unused]] auto w = ::write(ready[1], &state, 1);
        char c;
        [[maybe_unused]] auto r = ::read(finish[0], &c, 1); // until the parent closes it
        ::_exit(0);                                         // no unlock: the exit releases it
    }
    ::close(ready[1]);
    ::close(finish[0]);
    char state = 0;
    // The parent waits for the child's report first, so the HeldByOther check below cannot run
    // before the child has taken the lock.
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    EXPECT_EQ(state, 'A');
    SingleInstance later(lockPath_);
    EXPECT_EQ(later.TryAcquire(), SingleInstance::State::HeldByOther);
    ::close(finish[1]);
    int status = 0;
    // Once waitpid returns, the child has exited. Acquired afterwards shows that process exit
    // alone let the lock go.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(later.TryAcquire(), SingleInstance::State::Acquired);
    ::close(ready[0]);
}

// The spawned sleep outlives the holder by up to 30 seconds. If the lock passed to it, next would
// see HeldByOther after holder.reset(); Acquired shows it did not.
TEST_F(SingleInstanceTest, ProgramsStartedByTheHolderDoNotKeepTheLock) {
    auto holder = std::make_unique<SingleInstance>(lockPath_);
    ASSERT_EQ(holder->TryAcquire(), SingleInstance::State::Acquired);
    pid_t sleeper = 0;
    const char* argv[] = {"sleep", "30", nullptr};
    ASSERT_EQ(posix_spawnp(&sleeper, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ),
              0);
    holder.reset();
    SingleInstance next(lockPath_);
    EXPECT_EQ(next.TryAcquire(), SingleInstance::State::Acquired);
    ::kill(sleeper, SIGTERM);
    ::waitpid(sleeper, nullptr, 0);
}

// The parent folder is missing, so the lock file cannot be created. The result is Unavailable with
// HeldByOther false, so the program is not mistaken for a second instance.
TEST_F(SingleInstanceTest, LockFileThatCannotBeCreatedLetsTheProgramRun) {
    SingleInstance lock((dir_ / "missing" / "instance.lock").string());
    EXPECT_EQ(lock.TryAcquire(), SingleInstance::State::Unavailable);
    EXPECT_FALSE(lock.HeldByOther());
}

// The folder is planted with mode 0755 beforehand. PrivateRuntimeFolder returns
// "<XDG_RUNTIME_DIR>/tidewire/", slash included, and tightens the mode to 0700. DefaultLockPath
// builds on that as folder + "instance-" + tag + ".lock".
TEST_F(SingleInstanceTest, RuntimeFolderIsPrivate) {
    std::filesystem::create_directories(dir_ / "tidewire");
    ::chmod((dir_ / "tidewire").c_str(), 0755);
    const std::string folder = PrivateRuntimeFolder();
    EXPECT_EQ(folder, dir_.string() + "/tidewire/");
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::string home = (dir_ / "home").string();
    EXPECT_EQ(SingleInstance::DefaultLockPath(home),
              folder + "instance-" + HomeFolderTag(home) + ".lock");
}

// One reader per data folder: the lock of one folder leaves another free, and every
// spelling of a folder names the same lock.
TEST_F(SingleInstanceTest, EachDataFolderHasItsOwnLock) {
    const std::filesystem::path one = dir_ / "one";
    const std::filesystem::path two = dir_ / "two";
    std::filesystem::create_directories(one);
    std::filesystem::create_symlink(one, dir_ / "link-to-one");
    const std::string tag = HomeFolderTag(one.string());
    // The tag is 16 lower-case hex digits.
    EXPECT_EQ(tag.size(), 16u);
    EXPECT_EQ(tag.find_first_not_of("0123456789abcdef"), std::string::npos) << tag;
    // A trailing slash, "/./", a detour through "two/..", and a symlink all give the tag of the
    // plain path. "two" does not exist yet at this point.
    for (const std::string& spelling :
         {one.string() + "/", one.string() + "/./", (dir_ / "two" / ".." / "one").string(),
          (dir_ / "link-to-one").string()})
        EXPECT_EQ(HomeFolderTag(spelling), tag) << spelling;
    // A folder that does not exist yet has its tag too.
    EXPECT_NE(HomeFolderTag(two.string()), tag);
    // The tag is also computed for a folder that does not exist, and a trailing slash still makes
    // no difference there.
    EXPECT_EQ(HomeFolderTag(two.string()), HomeFolderTag(two.string() + "/"));

    // Since the link gives the same tag, sameFolder contends for first's lock file, while
    // otherFolder gets a lock of its own.
    SingleInstance first(SingleInstance::DefaultLockPath(one.string() + "/"));
    SingleInstance sameFolder(SingleInstance::DefaultLockPath((dir_ / "link-to-one").string()));
    SingleInstance otherFolder(SingleInstance::DefaultLockPath(two.string()));
    EXPECT_EQ(first.TryAcquire(), SingleInstance::State::Acquired);
    EXPECT_EQ(sameFolder.TryAcquire(), SingleInstance::State::HeldByOther);
    EXPECT_EQ(otherFolder.TryAcquire(), SingleInstance::State::Acquired);
}

// Whoever creates the runtime folder first in a shared /tmp must not stop this user's reader
// from starting, nor get it to use their folder.
TEST_F(SingleInstanceTest, RuntimeFolderTakenByOthersFallsBackToAPrivateFolder) {
    const std::filesystem::path taken = dir_ / "tidewire";
    const std::filesystem::path elsewhere = dir_ / "elsewhere";
    struct Case {
        const char* what;
        // The lambda plants something at "taken". It returns false when the case cannot be built,
        // and the loop then skips that case.
        std::function<bool()> plant; // false: the case cannot be set up here
    };
    const Case cases[] = {
        {"a folder of another user",
         [&] {
             std::filesystem::create_directories(taken);
             // Handing the folder to another uid works only as root, so unprivileged runs skip
             // this case.
             return ::geteuid() == 0 && ::chown(taken.c_str(), 65534, 65534) == 0;
         }},
        {"a plain file",
         [&] {
             std::ofstream(taken.string()) << "x";
             return true;
         }},
        {"a link to another folder",
         [&] {
             std::filesystem::create_directories(elsewhere);
             std::filesystem::create_symlink(elsewhere, taken);
             return true;
         }},
    };
    // The fallback lies under XDG_CACHE_HOME, which SetUp set to dir_/cache.
    const std::string fallback = dir_.string() + "/cache/tidewire/runtime/";
    ::testing::internal::CaptureStderr();
    int planted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Whatever the previous case planted is cleared, so every case starts from an empty spot.
        std::filesystem::remove_all(taken);
        if (!c.plant())
            continue;
        ++planted;
        std::string folder;
        ASSERT_NO_THROW(folder = PrivateRuntimeFolder());
        EXPECT_EQ(folder, fallback);
        struct stat st {};
        // lstat, unlike stat, does not follow links. A symlink at the fallback would therefore
        // fail the S_ISDIR check.
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, ::geteuid());
        const std::string home = (dir_ / "home").string();
        const std::string lockPath = SingleInstance::DefaultLockPath(home);
        EXPECT_EQ(lockPath, fallback + "instance-" + HomeFolderTag(home) + ".lock");
        SingleInstance lock(lockPath);
        EXPECT_EQ(lock.TryAcquire(), SingleInstance::State::Acquired);
    }
    const std::string told = ::testing::internal::GetCapturedStderr();
    // At least one case must have run. Of the three, only the other-user case needs root.
    ASSERT_GT(planted, 0);
    // One line for the whole run, however often the folder is asked for.
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
    EXPECT_NE(told.find(fallback), std::string::npos) << told;
    // The link case must not have written anything through the link into the target folder.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

} // namespace
} // namespace tw
