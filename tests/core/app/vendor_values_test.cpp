// Vendor key values with their fixed messages, the Exchange values and single values of the
// settings file's "System" section.
#include "app/vendor_values.h"
#include "platform/errors.h"
#include "platform/registry_store.h"
#include "settings_fixture.h"

#include <functional>
#include <gtest/gtest.h>

namespace tw {
namespace {

// Adds two things to the settings fixture: the path of the key store file under root_, and a way
// to make that store impossible to open. messages_ collects every message text shown, and the
// tests compare it with the fixed message constants.
class VendorValuesTest : public SettingsFixture {
protected:
    // Tests open this file directly with RegistryStore to check how a value was stored, or to
    // append a line the writer itself would not produce.
    std::string StorePath() const { return (root_ / "config/tidewire/registry.ini").string(); }
    // Makes the key store impossible to open: a file stands where its folder should be.
    void BlockStore() { WriteFile((root_ / "config/tidewire").string(), "not a folder"); }
};

// Texts and integers read back as written. A section or name that is missing gives the default
// passed in.
TEST_F(VendorValuesTest, TextsAndIntegersRoundTripAndMissingValuesGiveTheDefault) {
    WriteVendorValue("Exchange", "Path", std::string("/home/me/.local/share/tidewire/"));
    WriteVendorValue("Exchange", "Count", int64_t{-5});
    WriteVendorValue("Exchange", "Nothing", TVendorValue{});
    EXPECT_EQ(ReadVendorValue("Exchange", "Path", TVendorValue{}),
              TVendorValue(std::string("/home/me/.local/share/tidewire/")));
    // The section and name are written as "Exchange" and "Count" but read here in lower case, so
    // names compare without case.
    EXPECT_EQ(ReadVendorValue("exchange", "count", TVendorValue{}), TVendorValue(int64_t{-5}));
    // A value written empty reads back as the default, just like a value that was never written.
    EXPECT_EQ(ReadVendorValue("Exchange", "Nothing", std::string("000")),
              TVendorValue(std::string("000")));
    EXPECT_EQ(ReadVendorValue("Other", "dVersion", std::string("000")),
              TVendorValue(std::string("000")));
    EXPECT_TRUE(messages_.texts.empty());
    // Checks the stored form: the integer is kept as an integer entry, not as its text.
    const auto stored = RegistryStore(StorePath()).Query("Exchange", "Count");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, RegistryValue::Integer);
}

TEST_F(VendorValuesTest, FailuresShowTheirMessageAndAbortSilently) {
    // 255 characters is the longest text that reads back; the 256-character value below writes
    // without complaint but fails when read.
    WriteVendorValue("Exchange", "Fits", std::string(255, 'a'));
    EXPECT_EQ(ReadVendorValue("Exchange", "Fits", TVendorValue{}),
              TVendorValue(std::string(255, 'a')));
    WriteVendorValue("Exchange", "TooLong", std::string(256, 'a'));
    RegistryStore(StorePath()).WriteText("Exchange", "Dummy", "x");
    // Appends a raw line after the Exchange values, so that reading Exchange/Binary finds a value
    // of a type that is neither integer nor text.
    WriteFile(StorePath(), Content(StorePath()) + "Binary=binary:00ff\n");

    const struct {
        const char* what;
        std::function<void()> run;
        std::string_view message;
    } cases[] = {
        {"integer beyond 32 bits", [] { WriteVendorValue("Exchange", "Big", int64_t{1} << 32); },
         kRegistryOnlyIntegerOrText},
        {"text beyond the buffer", [] { ReadVendorValue("Exchange", "TooLong", TVendorValue{}); },
         kRegistryReadFailed},
        {"value of another type", [] { ReadVendorValue("Exchange", "Binary", TVendorValue{}); },
         kRegistryReadWrongType},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that each case must show exactly its own one message before
        // throwing SilentAbort.
        messages_.texts.clear();
        EXPECT_THROW(c.run(), SilentAbort) << c.what;
        EXPECT_EQ(messages_.texts, std::vector<std::string>{std::string(c.message)}) << c.what;
    }
    // The refused write left nothing behind in the store.
    EXPECT_FALSE(RegistryStore(StorePath()).Query("Exchange", "Big"));
}

TEST_F(VendorValuesTest, AStoreThatCannotBeOpenedIsReportedForReadsAndWrites) {
    // Both the read and the write below must fail on opening, and each shows the same message
    // once.
    BlockStore();
    EXPECT_THROW(WriteVendorValue("Exchange", "Path", std::string("x")), SilentAbort);
    EXPECT_THROW(ReadVendorValue("Exchange", "Path", TVendorValue{}), SilentAbort);
    EXPECT_EQ(messages_.texts, (std::vector<std::string>{std::string(kRegistryCannotOpen),
                                                         std::string(kRegistryCannotOpen)}));
}

TEST_F(VendorValuesTest, ExchangeValuesArePublishedBestEffort) {
    EXPECT_TRUE(PublishExchangeValues("/home/me/tw"));
    // Path is published with a trailing "/" added, PathforSetup as given, and Version as a fixed
    // text.
    EXPECT_EQ(ReadVendorValue("Exchange", "Path", TVendorValue{}),
              TVendorValue(std::string("/home/me/tw/")));
    EXPECT_EQ(ReadVendorValue("Exchange", "PathforSetup", TVendorValue{}),
              TVendorValue(std::string("/home/me/tw")));
    EXPECT_EQ(ReadVendorValue("Exchange", "Version", TVendorValue{}),
              TVendorValue(std::string("1.62")));

    // The first publish created the config folder. It is removed so that BlockStore can put a file
    // in that place.
    std::filesystem::remove_all(root_ / "config");
    BlockStore();
    // A publish that fails returns false instead of letting SilentAbort out.
    EXPECT_FALSE(PublishExchangeValues("/home/me/tw"));
    // One message: the remaining writes of the group are skipped.
    EXPECT_EQ(messages_.texts, std::vector<std::string>{std::string(kRegistryCannotOpen)});
}

TEST_F(VendorValuesTest, SystemSettingsUseTheSettingsFile) {
    // Reading a setting that is missing gives the default and does not create the settings file.
    EXPECT_EQ(ReadSystemSetting(home_, "CssIndex", "Default.css"), "Default.css");
    EXPECT_FALSE(FileExists(SettingsPath()));
    WriteSystemSetting(home_, "CssIndex", "Blue.css");
    // The name matches without case: it was written as "CssIndex" and is read as "cssindex".
    EXPECT_EQ(ReadSystemSetting(home_, "cssindex", "Default.css"), "Blue.css");
    EXPECT_EQ(ReadSystemSetting(home_, "ImportDir", "/"), "/");
    // The file holds only the System section with its one line, written in the case given to the
    // write.
    EXPECT_EQ(Content(SettingsPath()), "[System]\nCssIndex=Blue.css\n");
}

} // namespace
} // namespace tw
