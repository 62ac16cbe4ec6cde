// The reading keys: their defaults as a file without them loads, the round trip through the
// settings file, and the clash check.
#include "app/global.h"
#include "app/reading_keys.h"
#include "settings_fixture.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

class ReadingKeysTest : public SettingsFixture {};

TEST_F(ReadingKeysTest, AFileWithoutKeysLoadsTheDefaultsAndChangedKeysComeBack) {
    {
        TGlobal global(home_);
        EXPECT_EQ(ReadingKeysOf(global), DefaultReadingKeys());
        EXPECT_EQ(global.KeyPageDown, "Space");
        TReadingKeys keys = DefaultReadingKeys();
        keys[static_cast<std::size_t>(TReadingCommand::NextItem)] = "Ctrl+Down";
        keys[static_cast<std::size_t>(TReadingCommand::Star)] = ""; // no key at all
        SetReadingKeys(global, keys);
        global.SaveSettings();
    }
    TGlobal again(home_);
    EXPECT_EQ(again.KeyNextItem, "Ctrl+Down");
    EXPECT_EQ(again.KeyStar, "");
    EXPECT_EQ(again.KeyPriorItem, "K");
}

TEST(ReadingKeys, ClashesAreFoundWithoutRegardToCaseAndEmptyKeysNeverClash) {
    const struct {
        int changed;
        const char* key;
        std::optional<std::pair<std::size_t, std::size_t>> clash;
    } cases[] = {
        {-1, "", std::nullopt},
        {1, "k", std::pair<std::size_t, std::size_t>{1, 2}}, // J → k, as Previous item
        {7, "ctrl + s", std::nullopt},                       // O → Ctrl+S
        {0, "", std::nullopt},                               // Space cleared
        {3, "SPACE", std::pair<std::size_t, std::size_t>{0, 3}},
    };
    for (const auto& c : cases) {
        TReadingKeys keys = DefaultReadingKeys();
        if (c.changed >= 0)
            keys[static_cast<std::size_t>(c.changed)] = c.key;
        EXPECT_EQ(FindReadingKeyClash(keys), c.clash) << c.key;
    }
    TReadingKeys empty;
    EXPECT_EQ(FindReadingKeyClash(empty), std::nullopt);
}

} // namespace
} // namespace tw
