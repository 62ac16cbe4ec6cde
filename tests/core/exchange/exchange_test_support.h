// Shared pieces of the exchange tests: a temporary folder per test and a readable outline of
// a channel tree.
#pragma once

#include "browse/channel_tree.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace tw::testing {

inline std::string OpmlFixture(const std::string& name) {
    return std::string(TW_TEST_DATA_DIR) + "/opml/" + name;
}

class ExchangeFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tw-exchange-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern + "/";
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
};

// One line per node, indented by depth: "kind title <link>" and, for channels,
// " ttl=I max=M".
inline std::string Outline(const TChannelTree& tree) {
    std::string text;
    for (const TTreeNode* node : tree.Items()) {
        const TNodeInfo& info = *node->Data();
        text += std::string(static_cast<size_t>(node->Level()) * 2, ' ');
        text += std::to_string(StoredNumber(info.NodeKind)) + (info.IsChannel ? "c " : " ") +
                info.Title;
        if (!info.Link.empty())
            text += " <" + info.Link + ">";
        if (info.IsChannel)
            text +=
                " ttl=" + std::to_string(info.Interval) + " max=" + std::to_string(info.MaxNews);
        text += "\n";
    }
    return text;
}

} // namespace tw::testing
