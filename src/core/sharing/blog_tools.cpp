// The Blog table, the tools dialog's rules and the blog submenu's entries.
#include "sharing/blog_tools.h"

#include "app/text_helpers.h"
#include "platform/debug_log.h"
#include "store/lite_db.h"
#include "store/quote_sql.h"
#include "store/statement_sink.h"

#include <algorithm>

namespace tw {

namespace {

// Blog rows hold "%" in the store's own form; values are bound, so quotes need nothing.
std::string Stored(std::string_view text) {
    return QuoteSQL(text, false);
}

// Column indexes follow the select in LoadBlogTools: name, idefault, siteid, command, id. SiteID
// is narrowed to 16 bits and ID to 32.
TBlogInfo ReadRow(const TRowData& row) {
    TBlogInfo tool;
    tool.Name = RestorePercent(row.Text(0));
    tool.IsDefault = row.AsInteger(1, 0) != 0;
    tool.SiteID = static_cast<std::int16_t>(row.AsInteger(2, -1));
    tool.Command = RestorePercent(row.Text(3));
    tool.ID = static_cast<std::int32_t>(row.AsInteger(4, 0));
    return tool;
}

} // namespace

// Index 0 is "<Sample>", which SampleName never returns. The vector's order is the dialog's list
// order.
const std::vector<TBlogSample>& BlogSamples() {
    // Self-hosted tools carry the placeholder where the user's own site goes; the others are
    // the services' public posting pages.
    static const std::vector<TBlogSample> samples = {
        {"<Sample>", "https://<your-site>/post?title=%TITLE%&url=%URL%&text=%TEXT%"},
        {"Mastodon", "https://<your-site>/share?text=%TITLE%+%LINK%"},
        {"Wallabag", "https://<your-site>/bookmarklet?url=%LINK%"},
        {"Instapaper", "https://www.instapaper.com/hello2?url=%LINK%&title=%TITLE%"},
        {"Reddit", "https://www.reddit.com/submit?url=%LINK%&title=%TITLE%"},
        {"Hacker News", "https://news.ycombinator.com/submitlink?u=%LINK%&t=%TITLE%"},
        {"WordPress", "https://<your-site>/wp-admin/press-this.php?u=%LINK%&t=%TITLE%&s=%TEXT%"},
    };
    return samples;
}

// Each row is read inside its own try, so one unreadable row is logged and skipped while the rest
// load. A failure of the query itself is not caught here.
std::vector<TBlogInfo> LoadBlogTools(TliteDB& db) {
    std::vector<TBlogInfo> tools;
    const auto rows = db.SQLQuery("select name,idefault,siteid,command,id from blog Order by name");
    for (const TRowData& row : *rows) {
        try {
            tools.push_back(ReadRow(row));
        } catch (const std::exception& error) {
            LogDroppedError("blog", std::string("a tool row was skipped: ") + error.what());
        }
    }
    return tools;
}

// A read failure returns 0 instead of throwing, so Load still completes; Add then numbers new rows
// from 1.
std::int32_t LastBlogId(TliteDB& db) {
    try {
        return static_cast<std::int32_t>(db.SQLValueInt("select max(ID) from Blog", {}, 100));
    } catch (const std::exception& error) {
        LogDroppedError("blog", std::string("the last tool number was not read: ") + error.what());
        return 0;
    }
}

// IsNew is cleared only after the insert returns. If SQLExec throws, the row stays new and the
// next save inserts again.
void SaveBlogTool(TliteDB& db, TBlogInfo& tool) {
    if (tool.IsNew) {
        db.SQLExec("Insert into Blog(id,name,idefault,siteid,command) values(?,?,?,?,?)",
                   {tool.ID, Stored(tool.Name), BoolToInt(tool.IsDefault), tool.SiteID,
                    Stored(tool.Command)});
        tool.IsNew = false;
    } else {
        db.SQLExec("Update Blog set name=?,idefault=?,siteid=?,command=? where id=?",
                   {Stored(tool.Name), BoolToInt(tool.IsDefault), tool.SiteID, Stored(tool.Command),
                    tool.ID});
    }
}

void ClearBlogDefault(TliteDB& db, std::int32_t id) {
    db.SQLExec("Update Blog set idefault=0 where id=?", {id});
}

void DeleteBlogTool(TliteDB& db, std::int32_t id) {
    db.SQLExec("delete from Blog where id=?", {id});
}

// The statements are queued, not run here. Example: ids [104, 101, 107] become 1, 2, 3 in that
// order. The SQL worker is started only when something was queued.
void QueueBlogRenumbering(TStatementSink& sink, const std::vector<std::int32_t>& ids) {
    // "or ignore": a number another row still holds leaves that tool as it is instead of
    // failing the statement (and, without an SQL worker, the caller).
    for (std::size_t position = 0; position < ids.size(); ++position)
        sink.QueueSQL("Update or ignore Blog set Id=? where id=?",
                      {SQLParam(static_cast<std::int64_t>(position + 1)), SQLParam(ids[position])},
                      false);
    if (!ids.empty())
        sink.StartSqlWorker();
}

// Checks byte by byte. TAB (0x09) and DEL (0x7F) count. "é" (C3 A9) does not count, and neither
// does the no-break space (C2 A0), because A0 is above 9F. C2 85 counts.
bool HasControlCharacter(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7f)
            return true;
        // U+0080–U+009F are C2 80 – C2 9F in UTF-8; some terminals obey them like ESC.
        if (byte == 0xc2 && i + 1 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9f)
            return true;
    }
    return false;
}

bool IsWebCommand(std::string_view command) {
    return ContainsText("Http://", command) || ContainsText("Https://", command);
}

// SQLDataSet can return no rows object; the menu then stays empty. Rows come in name order, so the
// first default by name becomes defaultTool.
TBlogMenu ReadBlogMenu(TliteDB& db) {
    TBlogMenu menu;
    const auto rows = db.SQLDataSet("select name,idefault,command from blog Order by name");
    if (!rows)
        return menu;
    for (const TRowData& row : *rows) {
        TBlogInfo tool;
        tool.Name = RestorePercent(row.Text(0));
        tool.IsDefault = row.AsInteger(1, 0) != 0;
        tool.Command = RestorePercent(row.Text(2));
        // A second default (written by an older dialog) is offered as an ordinary tool.
        if (tool.IsDefault && !menu.defaultTool)
            menu.defaultTool = std::move(tool);
        else
            menu.tools.push_back(std::move(tool));
    }
    return menu;
}

// --- TBlogToolEditor ---

TBlogToolEditor::TBlogToolEditor(TliteDB& db) : db_(db) {}

// lastId_ comes from the store, so Add numbers new rows after the highest stored identifier.
void TBlogToolEditor::Load() {
    rows_ = LoadBlogTools(db_);
    selected_ = rows_.empty() ? -1 : 0;
    state_ = TState::Clean;
    lastId_ = LastBlogId(db_);
}

// A row index outside the list clears the selection (-1) instead of failing.
void TBlogToolEditor::Select(int row) {
    selected_ = row >= 0 && row < static_cast<int>(rows_.size()) ? row : -1;
    state_ = TState::Clean;
}

// Only a clean state becomes Modified. A new row being edited stays Adding.
void TBlogToolEditor::Modified() {
    if (state_ == TState::Clean)
        state_ = TState::Modified;
}

// The identifier is reserved in memory only. Example: lastId_ 103 gives the new row 104; if that
// row is removed before it is saved, 104 goes unused.
void TBlogToolEditor::Add(std::int16_t siteId) {
    TBlogInfo tool;
    tool.Name = "New";
    tool.IsDefault = rows_.empty();
    tool.SiteID = siteId;
    tool.IsNew = true;
    tool.ID = ++lastId_;
    rows_.push_back(std::move(tool));
    selected_ = static_cast<int>(rows_.size()) - 1;
    // The new row is shown for editing; it reaches the store only when it is saved.
    state_ = TState::Adding;
}

// Checks run in a fixed order, and the first failure returns before anything changes. The
// validation results come before NothingSelected, so they are reported even with no row selected.
// "New" is compared without case, so "new" is refused as a name.
TBlogSaveResult TBlogToolEditor::Save(std::string_view name, std::string_view command,
                                      bool isDefault, std::int16_t siteId) {
    const std::string_view trimmedName = TrimBlanks(name);
    const std::string_view trimmedCommand = TrimBlanks(command);
    if (trimmedName.empty() || EqualsNoCase(trimmedName, "New"))
        return TBlogSaveResult::NameMissing;
    if (trimmedCommand.empty())
        return TBlogSaveResult::CommandMissing;
    if (HasControlCharacter(trimmedName))
        return TBlogSaveResult::NameHasControl;
    if (HasControlCharacter(trimmedCommand))
        return TBlogSaveResult::CommandHasControl;
    if (ContainsText(kSamplePlaceholder, trimmedCommand))
        return TBlogSaveResult::PlaceholderLeft;
    if (selected_ < 0)
        return TBlogSaveResult::NothingSelected;

    TBlogInfo& tool = rows_[static_cast<std::size_t>(selected_)];
    tool.Name = std::string(trimmedName);
    tool.IsDefault = isDefault;
    tool.SiteID = siteId;
    tool.Command = std::string(trimmedCommand);
    // Only the first other default found is cleared, because the loop breaks there; any further
    // defaults keep their flag.
    if (isDefault) {
        // One default: the row that was default gives it up first.
        for (TBlogInfo& other : rows_) {
            if (other.IsDefault && &other != &tool) {
                other.IsDefault = false;
                // A row that has not been saved has no store row, so only its in-memory flag
                // changes.
                if (!other.IsNew)
                    ClearBlogDefault(db_, other.ID);
                break;
            }
        }
    }
    // The in-memory row already holds the new values. If this write throws, state_ is not reset to
    // Clean.
    SaveBlogTool(db_, tool);
    state_ = TState::Clean;
    return TBlogSaveResult::Saved;
}

// Example of the new selection: with three rows and row 2 selected, removal leaves two rows and
// selects min(2, 1) = 1. Removing row 0 keeps selection 0, which is now the former row 1.
void TBlogToolEditor::Remove() {
    if (selected_ < 0)
        return;
    // The row's own identifier, not the name in the box: the box may have been edited, and
    // two tools may share a name.
    const TBlogInfo& tool = rows_[static_cast<std::size_t>(selected_)];
    if (!tool.IsNew)
        DeleteBlogTool(db_, tool.ID);
    rows_.erase(rows_.begin() + selected_);
    if (rows_.empty())
        selected_ = -1;
    else
        selected_ = std::min(selected_, static_cast<int>(rows_.size()) - 1);
    state_ = TState::Clean;
}

// Rows never saved are left out of the renumbering. The saved ones are numbered in the list's
// current order: name order from Load, with added rows after them.
void TBlogToolEditor::Close(TStatementSink& sink) {
    std::vector<std::int32_t> ids;
    for (const TBlogInfo& tool : rows_)
        if (!tool.IsNew)
            ids.push_back(tool.ID);
    QueueBlogRenumbering(sink, ids);
}

// A name the user typed is kept. The box is replaced only when it holds "New" or the name of any
// sample, "<Sample>" included. Example: name "Reddit" with index 1 gives "Mastodon"; index 0 or an
// index past the end gives nullopt.
std::optional<std::string> TBlogToolEditor::SampleName(std::string_view currentName,
                                                       int sampleIndex) {
    const auto& samples = BlogSamples();
    if (sampleIndex <= 0 || sampleIndex >= static_cast<int>(samples.size()))
        return std::nullopt;
    const std::string_view name = TrimBlanks(currentName);
    bool replaceable = EqualsNoCase(name, "New");
    for (const TBlogSample& sample : samples)
        replaceable = replaceable || EqualsNoCase(name, sample.name);
    if (!replaceable)
        return std::nullopt;
    return std::string(samples[static_cast<std::size_t>(sampleIndex)].name);
}

std::optional<TSharedItem> FindSharedItem(TliteDB& db, std::int64_t id) {
    const auto rows =
        db.SQLQuery("select title,link,description,Author from News where new_id=?", {id});
    // Row(0) is null when no news row has this id, which yields nullopt below.
    const TRowData* row = rows->Row(0);
    if (!row)
        return std::nullopt;
    return TSharedItem{RestorePercent(row->Text(0)), RestorePercent(row->Text(1)),
                       RestorePercent(row->Text(2)), RestorePercent(row->Text(3))};
}

} // namespace tw
