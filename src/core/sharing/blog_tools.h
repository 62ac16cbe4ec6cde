// The blog publishing tools: user-defined address templates kept in the store's Blog table,
// the sample sites the dialog offers, the rules of the tools dialog (TBlogToolEditor), the
// entries of the blog submenu, and the lookup of a news item to share. The widgets of the
// dialog and the menu live in src/ui; tidewire-cli uses the same operations.
//
// The table keeps "%" as "#1$;" in name and command, like every text of the store; values are
// bound, so a quote in a name or command is stored as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class TliteDB;
class TStatementSink;

// One tool, as a row of the dialog's list holds it.
struct TBlogInfo {
    std::int32_t ID = 0;
    std::string Name;
    std::string Command;
    std::int16_t SiteID = -1; // the sample chosen in the dialog, -1 none
    bool IsDefault = false;
    bool IsNew = false; // added in the dialog, no row in the store yet
};

// A sample site of the dialog: its name and its address template.
struct TBlogSample {
    std::string_view name;
    std::string_view command;
};
// Stands for the user's own site in the samples of self-hosted tools; Save refuses a command
// that still holds it.
inline constexpr std::string_view kSamplePlaceholder = "<your-site>";
// The samples in the order of the dialog's list; the first one is "<Sample>".
const std::vector<TBlogSample>& BlogSamples();

// Every tool, by name (names and commands with "%" restored). A row that cannot be read is
// left out. Throws DatabaseError when the table cannot be read.
std::vector<TBlogInfo> LoadBlogTools(TliteDB& db);
// The highest identifier in the table, 100 when the table is empty, 0 when it cannot be read.
std::int32_t LastBlogId(TliteDB& db);
// Writes one tool: a new one is inserted (and is then no longer new), another updated by its
// identifier. Throws DatabaseError.
void SaveBlogTool(TliteDB& db, TBlogInfo& tool);
// The tool with identifier `id` stops being the default.
void ClearBlogDefault(TliteDB& db, std::int32_t id);
// Removes the tool with identifier `id`.
void DeleteBlogTool(TliteDB& db, std::int32_t id);
// Queues the renumbering of the tools 1, 2, 3 … in the order of `ids`. A tool whose new
// number another row still holds keeps its identifier.
void QueueBlogRenumbering(TStatementSink& sink, const std::vector<std::int32_t>& ids);

// The blog submenu: the default tool (caption, command; enabled only for a web address) and
// the other tools in name order.
struct TBlogMenu {
    std::optional<TBlogInfo> defaultTool;
    std::vector<TBlogInfo> tools;
};
// The menu from the store; an empty menu when the table cannot be read.
TBlogMenu ReadBlogMenu(TliteDB& db);
// Whether a tool's command may be offered as the default entry: it holds a web address.
bool IsWebCommand(std::string_view command);

// What Save makes of the dialog's boxes.
enum class TBlogSaveResult {
    Saved,
    NameMissing,     // empty name, or "New" (message 3002)
    CommandMissing,  // empty command (3003)
    PlaceholderLeft, // the sample placeholder is still in the command (3004)
    // A control character (ESC, CR, LF, TAB … or one of U+0080–U+009F) in the name (3005)
    // or the command (3006): both are shown in lists and menus and printed to terminals,
    // where such characters break lines or act as terminal commands.
    NameHasControl,
    CommandHasControl,
    NothingSelected,
};

// True when `text` (UTF-8) holds a control character: U+0000–U+001F, U+007F or
// U+0080–U+009F. Blog tools refuse such names and commands.
bool HasControlCharacter(std::string_view text);

// The rules of the tools dialog over its list of rows; the dialog shows what this holds and
// asks before Remove. Writes go to the store at once (the caller pauses the SQL worker).
class TBlogToolEditor {
public:
    // Editing state: clean, adding a new row, or a row's boxes modified.
    enum class TState { Clean, Adding, Modified };

    explicit TBlogToolEditor(TliteDB& db);

    // Reads the rows (the first one selected) and the last identifier.
    void Load();
    const std::vector<TBlogInfo>& Rows() const { return rows_; }
    // The selected row, -1 none.
    int Selected() const { return selected_; }
    TState State() const { return state_; }
    // Selecting a row leaves any edit (state clean).
    void Select(int row);
    // A box was changed by the user.
    void Modified();
    // Add: a row "New" (default when it is the only one), selected, not yet in the store.
    void Add(std::int16_t siteId);
    // Save the boxes into the selected row and the store.
    TBlogSaveResult Save(std::string_view name, std::string_view command, bool isDefault,
                         std::int16_t siteId);
    // Remove the selected row (the caller has asked); the row now at its place, or the new
    // last one, becomes selected.
    void Remove();
    // Closing: the tools are renumbered in list order through `sink`.
    void Close(TStatementSink& sink);

    // Add is offered while nothing is edited; Save while something is; Remove and the boxes
    // while a row is selected.
    bool CanAdd() const { return state_ == TState::Clean; }
    bool CanSave() const { return state_ != TState::Clean; }
    bool CanEdit() const { return selected_ >= 0; }

    // The name the sample box puts into the name box: the sample's name when the box holds
    // "New" or a sample's name and a real sample (not "<Sample>") is chosen; else nullopt.
    static std::optional<std::string> SampleName(std::string_view currentName, int sampleIndex);

private:
    TliteDB& db_;
    std::vector<TBlogInfo> rows_;
    int selected_ = -1;
    TState state_ = TState::Clean;
    std::int32_t lastId_ = 100;
};

// A news item as it is shared: title, link, description and author.
struct TSharedItem {
    std::string title, link, description, author;
};
// The item with news id `id` from the store; nullopt when there is none.
std::optional<TSharedItem> FindSharedItem(TliteDB& db, std::int64_t id);

} // namespace tw
