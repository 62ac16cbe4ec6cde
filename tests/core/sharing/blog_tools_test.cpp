// The blog tools dialog's rules over a real store: add, save with its refusals, one default,
// remove, the renumbering on close, and the blog submenu read from the table.
#include "sharing/blog_tools.h"
#include "store/data_module.h"
#include "store/lite_db.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <unistd.h>

namespace tw {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

class BlogTools : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX of the buffer in place, so afterwards pattern names
        // the directory it created. A null return means nothing was created, and the ASSERT then
        // stops SetUp before any store is opened.
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-blog-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern + "/";
        // Each test opens its own data module over a fresh, empty folder, so the Blog table starts
        // with no rows; the first test checks this before saving anything.
        dm_ = std::make_unique<TDataModule>(folder_);
    }
    void TearDown() override {
        // The data module is destroyed before its folder is deleted, so nothing still holds the
        // store's files when the tree goes.
        dm_.reset();
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    TliteDB& DB() { return dm_->DB(); }
    // (id, name, idefault, command) of every stored row, as stored, by id.
    std::vector<std::string> StoredRows() {
        std::vector<std::string> rows;
        // Each row is joined with '|' into one string so a whole row can be compared at once, and
        // ordering by id gives a fixed order to compare against.
        const auto result = DB().SQLQuery("select id,name,idefault,command from Blog order by id");
        for (const TRowData& row : *result)
            rows.push_back(row.Value(0) + "|" + row.Value(1) + "|" + row.Value(2) + "|" +
                           row.Value(3));
        return rows;
    }
    // Adds and saves one tool through the editor.
    void AddTool(TBlogToolEditor& editor, const std::string& name, const std::string& command,
                 bool isDefault) {
        editor.Add(-1);
        // The last argument to Save becomes the row's SiteID, as the reread test shows with 3. A
        // fatal ASSERT inside this helper only returns from the helper, so the calling test keeps
        // running.
        ASSERT_EQ(editor.Save(name, command, isDefault, 3), TBlogSaveResult::Saved);
    }

    std::string folder_;
    std::unique_ptr<TDataModule> dm_;
};

TEST_F(BlogTools, AddGivesANewRowThatOnlySaveWrites) {
    TBlogToolEditor editor(DB());
    editor.Load();
    EXPECT_EQ(editor.Selected(), -1);
    EXPECT_TRUE(editor.CanAdd());
    EXPECT_FALSE(editor.CanEdit());

    // Add makes the row only in the editor's list. The table stays empty until Save, as the checks
    // below show.
    editor.Add(2);
    ASSERT_EQ(editor.Rows().size(), 1u);
    const TBlogInfo& added = editor.Rows()[0];
    EXPECT_EQ(added.Name, "New");
    EXPECT_TRUE(added.IsDefault) << "the first tool is the default";
    EXPECT_TRUE(added.IsNew);
    // With no stored rows, the first number handed out is 101.
    EXPECT_EQ(added.ID, 101) << "numbers start after 100 in an empty table";
    EXPECT_EQ(editor.State(), TBlogToolEditor::TState::Adding);
    EXPECT_FALSE(editor.CanAdd());
    EXPECT_TRUE(editor.CanSave());
    EXPECT_TRUE(StoredRows().empty());

    // Closing the dialog drops an unsaved tool.
    TDirectStatementSink sink(DB());
    // Close is given a sink over the same store, and the unsaved row still never reaches the
    // table.
    editor.Close(sink);
    EXPECT_TRUE(StoredRows().empty());
}

TEST_F(BlogTools, PrintableTextOfAnyScriptIsNoControlCharacter) {
    // Multi-byte text in several scripts, the % placeholders, and a no-break space after é all
    // count as printable.
    for (std::string_view text : {"Näws – 新闻 «x»", "https://e.com/?t=%TITLE%&u=%LINK%", "é\xc2\xa0"})
        EXPECT_FALSE(HasControlCharacter(text)) << text;
    // DEL and a C0 byte count as control characters, and so do the two-byte sequences at both ends
    // of the C1 range.
    for (std::string_view text : {"\x7f", "a\x01", "\xc2\x80", "\xc2\x9f"})
        EXPECT_TRUE(HasControlCharacter(text));
}

TEST_F(BlogTools, SaveRefusesUnusableNamesAndCommandsAndKeepsEditing) {
    TBlogToolEditor editor(DB());
    editor.Load();
    editor.Add(0);
    struct Case {
        const char* name;
        std::string command;
        TBlogSaveResult expected;
    } cases[] = {
        {"", "https://e.com/?t=%TITLE%", TBlogSaveResult::NameMissing},
        {"  new ", "https://e.com/?t=%TITLE%", TBlogSaveResult::NameMissing},
        {"NEW", "https://e.com/?t=%TITLE%", TBlogSaveResult::NameMissing},
        {"Mine", "   ", TBlogSaveResult::CommandMissing},
        {"Mine", std::string(BlogSamples()[0].command), TBlogSaveResult::PlaceholderLeft},
        {"Mine", "https://<YOUR-SITE>/share?text=%TITLE%", TBlogSaveResult::PlaceholderLeft},
        {"Red\x1b[31m", "https://e.com/", TBlogSaveResult::NameHasControl},
        {"Two\nlines", "https://e.com/", TBlogSaveResult::NameHasControl},
        {"Tab\there", "https://e.com/", TBlogSaveResult::NameHasControl},
        {"C1 \xc2\x9b", "https://e.com/", TBlogSaveResult::NameHasControl},
        {"Mine", "https://e.com/?t=%TITLE%\r\nX-Injected: 1", TBlogSaveResult::CommandHasControl},
        {"Mine", "https://e.com/\x1b]8;;x\x07", TBlogSaveResult::CommandHasControl},
        {"Mine", std::string("https://e.com/\0x", 16), TBlogSaveResult::CommandHasControl},
    };
    // A refused Save leaves the editor in Adding with the row still new, so one Add serves every
    // case. For example, "  new " and "NEW" are both refused as NameMissing: the default name
    // counts as missing whatever its case and surrounding spaces.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + std::string(" / ") + c.command);
        EXPECT_EQ(editor.Save(c.name, c.command, true, 0), c.expected);
        EXPECT_EQ(editor.State(), TBlogToolEditor::TState::Adding);
        EXPECT_TRUE(editor.Rows()[0].IsNew);
    }
    EXPECT_TRUE(StoredRows().empty());
}

TEST_F(BlogTools, SavedValuesKeepQuotesAndPercentInTheStoresForm) {
    TBlogToolEditor editor(DB());
    editor.Load();
    // Save trims the outer spaces of both name and command. The SQL text at the end of the command
    // is kept as plain text, and the table survives it.
    AddTool(editor, " O'Brien's \"blog\" ",
            " https://e.com/p?t=%TITLE%&x=50%'; drop table Blog;-- ", true);
    // In the stored form quotes stay as they are and each % becomes #1$;. For example, %TITLE% is
    // stored as #1$;TITLE#1$;, and Load turns it back into %.
    EXPECT_THAT(StoredRows(),
                ElementsAre("101|O'Brien's \"blog\"|1|https://e.com/p?t=#1$;TITLE#1$;&x=50#1$;'; "
                            "drop table Blog;--"));
    TBlogToolEditor reread(DB());
    reread.Load();
    ASSERT_EQ(reread.Rows().size(), 1u);
    EXPECT_EQ(reread.Rows()[0].Name, "O'Brien's \"blog\"");
    EXPECT_EQ(reread.Rows()[0].Command, "https://e.com/p?t=%TITLE%&x=50%'; drop table Blog;--");
    EXPECT_EQ(reread.Rows()[0].SiteID, 3);
    EXPECT_FALSE(reread.Rows()[0].IsNew);

    // Editing the selected row updates it by its number.
    reread.Select(0);
    // Select followed by Modified moves the editor into the Modified state. Save then rewrites row
    // 101 in place, keeping its number and storing idefault 0.
    reread.Modified();
    EXPECT_EQ(reread.State(), TBlogToolEditor::TState::Modified);
    ASSERT_EQ(reread.Save("Renamed", "https://e.com/", false, -1), TBlogSaveResult::Saved);
    EXPECT_THAT(StoredRows(), ElementsAre("101|Renamed|0|https://e.com/"));
    EXPECT_EQ(reread.State(), TBlogToolEditor::TState::Clean);
}

TEST_F(BlogTools, SavingADefaultLeavesExactlyOneDefault) {
    TBlogToolEditor editor(DB());
    editor.Load();
    AddTool(editor, "A", "https://a.example/", true);
    AddTool(editor, "B", "https://b.example/", false);
    // A was stored as the default. Saving C as the default clears A's flag in the table, which is
    // why A is expected with 0 below.
    AddTool(editor, "C", "https://c.example/", true);
    EXPECT_THAT(StoredRows(),
                ElementsAre("101|A|0|https://a.example/", "102|B|0|https://b.example/",
                            "103|C|1|https://c.example/"));
    int defaults = 0;
    // The editor's own rows are counted too, so the cleared flag must also show in memory, not
    // only in the table.
    for (const TBlogInfo& row : editor.Rows())
        defaults += row.IsDefault ? 1 : 0;
    EXPECT_EQ(defaults, 1);
    // Saving the default again keeps it.
    editor.Select(2);
    editor.Modified();
    // Saving the current default again must not leave zero defaults or a second one.
    ASSERT_EQ(editor.Save("C", "https://c.example/2", true, 1), TBlogSaveResult::Saved);
    EXPECT_EQ(DB().SQLValueInt("select count(*) from Blog where idefault=1", {}, -1), 1);
}

TEST_F(BlogTools, RemoveDeletesTheSelectedToolAndSelectsItsNeighbour) {
    TBlogToolEditor editor(DB());
    editor.Load();
    // Two tools of one name: only the selected one goes.
    AddTool(editor, "Same", "https://1.example/", false);
    AddTool(editor, "Same", "https://2.example/", false);
    AddTool(editor, "Zed", "https://3.example/", false);
    // Remove works on the selected index, not the name. Index 0 is row 101, so only that "Same"
    // goes.
    editor.Select(0);
    editor.Modified(); // an edited name box does not change which tool is removed
    editor.Remove();
    // After a removal the selection stays at the same index, which now points at the next row.
    // Removing the last row selects the new last row, and removing the only row leaves -1.
    EXPECT_EQ(editor.Selected(), 0);
    // Remove deletes from the table at once, with no Save, and the state ends Clean.
    EXPECT_THAT(StoredRows(),
                ElementsAre("102|Same|0|https://2.example/", "103|Zed|0|https://3.example/"));
    editor.Select(1);
    editor.Remove();
    EXPECT_EQ(editor.Selected(), 0) << "the new last row";
    editor.Remove();
    EXPECT_EQ(editor.Selected(), -1);
    EXPECT_TRUE(StoredRows().empty());
    EXPECT_EQ(editor.State(), TBlogToolEditor::TState::Clean);
}

TEST_F(BlogTools, CloseRenumbersInNameOrderAndSkipsNumbersStillTaken) {
    TBlogToolEditor editor(DB());
    editor.Load();
    AddTool(editor, "b", "https://b.example/", false);
    AddTool(editor, "a", "https://a.example/", false);
    // A second editor loads what the first saved, without the first ever being closed.
    TBlogToolEditor reopened(DB());
    reopened.Load(); // a (102), b (101)
    TDirectStatementSink sink(DB());
    reopened.Close(sink);
    // Close renumbers from 1 in name order: a (102) becomes 1 and b (101) becomes 2.
    EXPECT_THAT(StoredRows(), ElementsAre("1|a|0|https://a.example/", "2|b|0|https://b.example/"));

    // Numbers that collide: "y" (1) would become 2 while "x" (2) still holds it.
    DB().SQLExec("delete from Blog");
    // The rows are written straight through SQL to set numbers the editor would never hand out.
    DB().SQLExec(
        "insert into Blog(id,name,command) values(2,'x','https://x/'),(1,'y','https://y/')");
    TBlogToolEditor colliding(DB());
    colliding.Load();
    EXPECT_NO_THROW(colliding.Close(sink));
    // In name order x would take 1, which y holds, and y would take 2, which x holds. Both moves
    // are skipped, no exception escapes, and both rows keep their numbers.
    EXPECT_THAT(StoredRows(), ElementsAre("1|y|0|https://y/", "2|x|0|https://x/"));
}

TEST_F(BlogTools, MenuHasTheDefaultAndTheOtherToolsByName) {
    // An empty table gives a menu with no default tool.
    EXPECT_FALSE(ReadBlogMenu(DB()).defaultTool.has_value());
    DB().SQLExec("insert into Blog(id,name,idefault,command) values"
                 "(1,'Zeta',0,'https://z/'),(2,'Main 100#1$;',1,'https://m/?t=#1$;TITLE#1$;'),"
                 "(3,'Alpha',0,'ftp://a/')");
    const TBlogMenu menu = ReadBlogMenu(DB());
    ASSERT_TRUE(menu.defaultTool.has_value());
    // Names and commands are decoded from the stored #1$; form back to %.
    EXPECT_EQ(menu.defaultTool->Name, "Main 100%");
    EXPECT_EQ(menu.defaultTool->Command, "https://m/?t=%TITLE%");
    std::vector<std::pair<std::string, std::string>> tools;
    for (const TBlogInfo& tool : menu.tools)
        tools.emplace_back(tool.Name, tool.Command);
    // The default is left out of the other tools, and the rest are ordered by name (Alpha before
    // Zeta), not by id.
    EXPECT_THAT(tools, ElementsAre(Pair("Alpha", "ftp://a/"), Pair("Zeta", "https://z/")));
    EXPECT_TRUE(IsWebCommand("see HTTPS://x"));
    EXPECT_FALSE(IsWebCommand("ftp://a/"));
}

TEST_F(BlogTools, SampleChoiceNamesANewOrSampleNamedTool) {
    const auto& samples = BlogSamples();
    ASSERT_GE(samples.size(), 2u);
    EXPECT_EQ(samples[0].name, "<Sample>");
    for (const TBlogSample& sample : samples) {
        EXPECT_TRUE(sample.command.starts_with("https://")) << sample.name;
        EXPECT_TRUE(sample.command.find("%LINK%") != std::string_view::npos ||
                    sample.name == "<Sample>")
            << sample.name;
    }
    // The default name in any case, or the name of another sample, is replaced by the chosen
    // sample's name. A name of the user's own, or a choice of 0 or -1, gives no name.
    EXPECT_EQ(TBlogToolEditor::SampleName("new", 1), std::string(samples[1].name));
    EXPECT_EQ(TBlogToolEditor::SampleName(samples[2].name, 1), std::string(samples[1].name));
    EXPECT_EQ(TBlogToolEditor::SampleName("My blog", 1), std::nullopt);
    EXPECT_EQ(TBlogToolEditor::SampleName("New", 0), std::nullopt);
    EXPECT_EQ(TBlogToolEditor::SampleName("New", -1), std::nullopt);
}

TEST_F(BlogTools, SharedItemIsReadByItsNumber) {
    // An empty store has no item numbered 42.
    EXPECT_FALSE(FindSharedItem(DB(), 42).has_value());
}

} // namespace
} // namespace tw
