// tidewire-cli config get|set: values are checked as the options dialog checks them, a
// refused value changes nothing, the password never reaches the file, channel defaults reach
// the channels while they apply to all, and AutoRun writes the autostart entry.
#include "cli_runner.h"
#include "store/data_module.h"
#include "store/lite_db.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace tw {
namespace {

class ConfigCommand : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-conf-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern + "/";
        // The settings home sits under root_ beside the config and data folders that the
        // environment is pointed at below. TearDown then removes all of them, and the autostart
        // entry is looked for under root_/config.
        home_ = root_ + "home/";
        ::setenv("XDG_CONFIG_HOME", (root_ + "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ + "data").c_str(), 1);
        ::setenv("TIDEWIRE_SECRET_STORE", "memory", 1);
        // Opening the data module on the home creates the store. The one channel starts with
        // interval 60 and maxnews 200, so the channel-default test can see whether they change.
        TDataModule dm(home_);
        dm.DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No,"
                        "interval,maxnews) values(1,0,'Feed','http://a/',14,1,60,200)");
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    // The home and the command word are put in front, so a case gives only get or set with its
    // section, key and value.
    test::CliRun Config(std::vector<std::string> words) {
        words.insert(words.begin(), {"--home", home_, "config"});
        return test::RunProgram(TW_CLI_PROGRAM, words);
    }
    // Reads the whole settings file as text, so a test can search it for a value that must not
    // have been written.
    std::string SettingsText() {
        std::ifstream in(home_ + "Tidewire.ini");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string root_;
    std::string home_;
};

TEST_F(ConfigCommand, SetsCheckedValuesAndRefusesOthers) {
    const struct {
        std::vector<std::string> words;
        int status;
        // This is what a get of the same key prints after the set, whether or not the set was
        // accepted.
        const char* out; // of a following get
    } cases[] = {
        {{"ReadFormat", "PageCount", "25"}, 0, "25\n"},
        {{"ReadFormat", "PageCount", "1000"}, 1, "25\n"},
        {{"readformat", "pagecount", "0"}, 1, "25\n"},
        {{"Internet Explorer", "ProxyPort", "70000"}, 1, "\n"},
        {{"Internet Explorer", "ProxyPort", "3128"}, 0, "3128\n"},
        {{"System", "MintoTray", "1"}, 0, "1\n"},
        {{"System", "MintoTray", "on"}, 1, "1\n"},
    };
    // Each set is followed by a get of the same key, so a refused value must leave the earlier one
    // in place. The 1000 and the 0 leave 25, the 70000 leaves ProxyPort empty, and "on" leaves
    // MintoTray at 1.
    for (const auto& c : cases) {
        std::vector<std::string> set = {"set"};
        set.insert(set.end(), c.words.begin(), c.words.end());
        const test::CliRun run = Config(set);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status != 0) {
            // The message names the setting by its own spelling.
            std::string err = run.err;
            std::string key = c.words[1];
            // Both the message and the key are lowercased, so the check passes however the message
            // capitalises the setting's name.
            for (std::string* text : {&err, &key})
                for (char& ch : *text)
                    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            EXPECT_NE(err.find(key), std::string::npos) << run.err;
        }
        // The lowercase case also reads back 25, so section and key names are matched without
        // regard to case.
        EXPECT_EQ(Config({"get", c.words[0], c.words[1]}).out, c.out);
    }
    EXPECT_EQ(Config({"get", "System", "NoSuchKey"}).status, 1);
    // A key that exists may still be refused for writing, as Version is here.
    EXPECT_EQ(Config({"set", "System", "Version", "9"}).status, 1);
}

TEST_F(ConfigCommand, PasswordGoesToTheKeyringNotTheFile) {
    // The memory store of one process cannot keep it for the next: it is refused, not
    // written in the clear.
    const test::CliRun run = Config({"set", "Internet Explorer", "ProxyPass", "hunter2"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("keyring"), std::string::npos) << run.err;
    // Searching the raw file shows that the refused value was not written to any section.
    EXPECT_EQ(SettingsText().find("hunter2"), std::string::npos);
    EXPECT_EQ(Config({"get", "Internet Explorer", "ProxyPass"}).out, "(not set)\n");
}

TEST_F(ConfigCommand, ChannelDefaultsReachTheChannelsWhileTheyApplyToAll) {
    ASSERT_EQ(Config({"set", "Channel", "TTL", "45"}).status, 0);
    {
        TDataModule dm(home_);
        // While channel defaults apply to all, the TTL of 45 replaces the interval of 60 inserted
        // in SetUp.
        EXPECT_EQ(dm.DB().SQLValueInt("select interval from Channel", {}, 0), 45);
    }
    ASSERT_EQ(Config({"set", "Channel", "ApplyAllChannel", "0"}).status, 0);
    ASSERT_EQ(Config({"set", "Channel", "MaximumItmes", "50"}).status, 0);
    TDataModule dm(home_);
    // With ApplyAllChannel at 0, the 50 must not reach the channel. The channel holds a value that
    // is neither the 200 from SetUp nor the 50 set here.
    EXPECT_EQ(dm.DB().SQLValueInt("select maxnews from Channel", {}, 0), 500);
}

TEST_F(ConfigCommand, AutoRunWritesAndRemovesTheAutostartEntry) {
    // The entry is looked for under root_/config because XDG_CONFIG_HOME was pointed there in
    // SetUp.
    const std::string entry = root_ + "config/autostart/tidewire.desktop";
    ASSERT_EQ(Config({"set", "System", "AutoRun", "1"}).status, 0);
    EXPECT_TRUE(std::filesystem::exists(entry));
    EXPECT_EQ(Config({"get", "System", "AutoRun"}).out, "1\n");
    ASSERT_EQ(Config({"set", "System", "AutoRun", "0"}).status, 0);
    // Setting 0 removes the file itself, not only the stored value.
    EXPECT_FALSE(std::filesystem::exists(entry));
}

} // namespace
} // namespace tw
