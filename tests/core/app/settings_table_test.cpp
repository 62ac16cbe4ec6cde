// The settings table: every key reads its TGlobal field, typed values are checked with a
// message naming the field, and accepted values reach the field.
#include "app/global.h"
#include "app/settings_table.h"
#include "platform/errors.h"
#include "settings_fixture.h"

#include <gtest/gtest.h>
#include <string>

namespace tw {
namespace {

class SettingsTableTest : public SettingsFixture {};

// Section and key match without regard to case. The spellings MaximumItmes, del.icio and MintoTray
// are the table's own keys. Bool fields read as "0" or "1", and the password reads as "(set)"
// instead of its text.
TEST_F(SettingsTableTest, EveryKeyIsFoundWithoutRegardToCaseAndReadsItsField) {
    TGlobal global(home_);
    global.PageCount = 25;
    global.MaximumItems = 300;
    global.ProxyPort = "3128";
    global.DelIcio = false;
    global.ProxyPass = "secret";
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } rows[] = {
        {"readformat", "pagecount", "25"},
        {"Channel", "MaximumItmes", "300"},
        {"Internet Explorer", "ProxyPort", "3128"},
        {"System", "del.icio", "0"},
        {"System", "MintoTray", "0"},
        {"Internet Explorer", "ProxyPass", "(set)"},
    };
    for (const auto& row : rows) {
        const TSettingInfo* setting = FindSetting(row.section, row.key);
        ASSERT_NE(setting, nullptr) << row.key;
        EXPECT_EQ(SettingValueText(global, *setting), row.value) << row.key;
    }
    EXPECT_EQ(FindSetting("System", "NoSuchKey"), nullptr);
    // PageCount lives only under ReadFormat, so the section must match as well as the key.
    EXPECT_EQ(FindSetting("Channel", "PageCount"), nullptr);
    // Each table entry, looked up by its own section and key, must return that very entry, so no
    // two entries share a section and key.
    for (const TSettingInfo& setting : SettingsTable())
        EXPECT_EQ(FindSetting(setting.section, setting.key), &setting);
}

// Each rejected text must produce a problem that names the given label "Field X", and
// SetSettingValue must throw Error for the same text. Each accepted text must read back unchanged.
// The cases pin PageCount to 1..999 and ProxyPort to empty or 1..65535, and reject "yes" for a
// bool, a "../" language path, any Version, and a newline in Homepage.
TEST_F(SettingsTableTest, TypedValuesAreCheckedAndStored) {
    TGlobal global(home_);
    const struct {
        const char* section;
        const char* key;
        const char* text;
        bool accepted;
    } cases[] = {
        {"ReadFormat", "PageCount", "1", true},
        {"ReadFormat", "PageCount", "999", true},
        {"ReadFormat", "PageCount", "0", false},
        {"ReadFormat", "PageCount", "1000", false},
        {"ReadFormat", "PageCount", "", false},
        {"ReadFormat", "PageCount", "12a", false},
        {"ReadFormat", "PageCount", "-5", false},
        {"Internet Explorer", "ProxyPort", "", true},
        {"Internet Explorer", "ProxyPort", "65535", true},
        {"Internet Explorer", "ProxyPort", "0", false},
        {"Internet Explorer", "ProxyPort", "65536", false},
        {"Internet Explorer", "ProxyPort", "80x", false},
        {"Internet Explorer", "UseProxy", "3", false},
        {"Channel", "TTL", "90", true},
        {"Channel", "MaximumItmes", "40000", false},
        {"System", "AutoUpdate", "yes", false},
        {"System", "AutoUpdate", "0", true},
        {"System", "Language", "../x.ini", false},
        {"System", "Language", "chs.ini", true},
        {"System", "Version", "2.0", false},
        {"System", "Homepage", "a\nb", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text);
        const TSettingInfo* setting = FindSetting(c.section, c.key);
        ASSERT_NE(setting, nullptr);
        const auto problem = CheckSettingValue(*setting, c.text, "Field X");
        EXPECT_EQ(!problem.has_value(), c.accepted);
        if (problem)
            EXPECT_NE(problem->find("Field X"), std::string::npos) << *problem;
        if (c.accepted) {
            SetSettingValue(global, *setting, c.text);
            EXPECT_EQ(SettingValueText(global, *setting), c.text);
        } else {
            EXPECT_THROW(SetSettingValue(global, *setting, c.text), Error);
        }
    }
    // The last accepted text for each key wins: PageCount was set to 1 and then 999, TTL to 90,
    // and AutoUpdate to "0".
    EXPECT_EQ(global.PageCount, 999);
    EXPECT_EQ(global.TTL, 90);
    EXPECT_FALSE(global.AutoUpdate);
}

} // namespace
} // namespace tw
