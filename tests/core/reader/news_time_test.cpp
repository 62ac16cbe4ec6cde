// Time texts of the news pages and the page file names.
#include "reader/news_time.h"
#include "reader/temp_pages.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <limits>

namespace tw {
namespace {

// The nine names run today, yesterday, then Monday to Sunday; the expected texts below depend on
// this order.
TDayNames Names() {
    return {"Today",    "Yesterday", "Monday",   "Tuesday", "Wednesday",
            "Thursday", "Friday",    "Saturday", "Sunday"};
}

// A date the encoder rejects fails the test and returns 0.
TDateTime At(int year, int month, int day, int hour, int minute) {
    TDateTime value = 0;
    EXPECT_TRUE(TryEncodeDateTime(year, month, day, hour, minute, 0, 0, value));
    return value;
}

TEST(FormatNewsTime, RelativeDays) {
    // Sunday 13 December 2026, noon.
    const TDateTime now = At(2026, 12, 13, 12, 0);
    struct Case {
        TDateTime value;
        const char* text;
    };
    // Six days back still gets a weekday name, seven days back gets the full date, and a time of
    // exactly 0:00 drops the clock part.
    const Case cases[] = {
        {At(2026, 12, 13, 9, 5), "Today 9:05"},
        {At(2026, 12, 12, 18, 30), "Yesterday 18:30"},
        {At(2026, 12, 7, 0, 1), "Monday 0:01"}, // six days before
        {At(2026, 12, 11, 23, 59), "Friday 23:59"},
        {At(2026, 12, 6, 8, 7), "2026-12-06 8:07:00"}, // seven days before
        {At(2026, 12, 6, 0, 0), "2026-12-06"},         // midnight: no time
        {At(2027, 1, 2, 10, 0), "Saturday 10:00"},     // a time after today
        {1999.9, ""},
        {0.0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatNewsTime(c.value, Names(), now), c.text) << c.value;
    // A value that cannot be formatted gives the current time.
    EXPECT_EQ(FormatNewsTime(1e12, Names(), now), "2026-12-13 12:00:00");
    // NaN and 1e12 both fall back to `now`, printed in full.
    EXPECT_EQ(FormatNewsTime(std::numeric_limits<double>::quiet_NaN(), Names(), now),
              "2026-12-13 12:00:00");
}

TEST(TempPages, NamesFolderAndRemoval) {
    const auto base = std::filesystem::temp_directory_path() / "tw-pages-test";
    std::filesystem::create_directories(base);
    std::string folder;
    {
        // The home folder does not exist; the temporary folder is still made under `base`.
        TTempPages pages("/nonexistent-home/", base.string());
        folder = pages.TempFolder();
        // rfind at position 0 is a prefix test: the folder name starts with `base` + "/tidewire-".
        EXPECT_EQ(folder.rfind(base.string() + "/tidewire-", 0), 0u) << folder;
        EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all);
        // Names count up in hex from 3E8; this is the seventeenth call, 16 after the first, so 3E8
        // + 16 = 3F8.
        EXPECT_EQ(pages.NewTempPageName(), folder + "~3E8.htm");
        for (int i = 0; i < 15; ++i)
            pages.NewTempPageName();
        const std::string sixteenth = pages.NewTempPageName();
        EXPECT_EQ(sixteenth, folder + "~3F8.htm");
        pages.WritePage(sixteenth, "<html></html>");
        // "<html></html>" is 13 bytes, and the written file adds CR LF to make 15.
        EXPECT_EQ(std::filesystem::file_size(sixteenth), 15u);
    }
    // Destroying `pages` at the end of the scope removes its folder.
    EXPECT_FALSE(std::filesystem::exists(folder));
    std::filesystem::remove_all(base);
}

TEST(LocalFileUrl, Paths) {
    EXPECT_EQ(LocalFileUrl("/tmp/my pages/~3E8.htm"), "file:///tmp/my%20pages/~3E8.htm");
    // '%' becomes %25, '#' becomes %23 and '?' becomes %3F.
    EXPECT_EQ(LocalFileUrl("/a/50%#?.css"), "file:///a/50%25%23%3F.css");
    EXPECT_EQ(LocalFileUrl("C:\\Program Files\\media\\read.gif"),
              "file:///C:/Program%20Files/media/read.gif");
}

} // namespace
} // namespace tw
