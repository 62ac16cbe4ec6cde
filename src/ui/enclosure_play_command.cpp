// Play of an enclosure (see enclosure_play_command.h).
#include "enclosure_play_command.h"

#include "app/global.h"
#include "app/lang_text.h"
#include "app/message_box.h"
#include "desktop_launcher.h"
#include "enclosures/download_store.h"
#include "platform/debug_log.h"
#include "qt_text.h"
#include "store/data_module.h"
#include "store/news_enclosure.h"

#include <QFileInfo>

namespace tw {

namespace {

bool IsWebAddress(std::string_view address) {
    return address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
}

// A plain function, so it can serve as the default resolver and be restored from
// SetDownloadedFile.
std::optional<std::string> DownloadedFile(TliteDB& db, std::string_view url) {
    return CompletedDownloadPath(db, url);
}

} // namespace

// Only the first %s is replaced, and the target goes in as it is.
std::string NoDesktopPlayerText(const std::string& target) {
    std::string text = LangText("Player", "1020",
                                "No program of the desktop could play %s. Install a media player, "
                                "or choose one as the desktop's default.");
    // The text is never used as a format: the name goes in once, in place of %s.
    if (const std::size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, target);
    return text;
}

TEnclosurePlayCommand::TEnclosurePlayCommand(TDataModule& dm, TGlobal& global,
                                             TEnclosurePlayer& player)
    : dm_(dm), global_(global), player_(player), downloadedFile_(&DownloadedFile) {}

// An empty resolver puts back the default lookup in the downloads' table.
void TEnclosurePlayCommand::SetDownloadedFile(TDownloadedFile resolver) {
    downloadedFile_ = resolver ? std::move(resolver) : TDownloadedFile(&DownloadedFile);
}

// A read that throws is logged; then, like a missing row, it plays nothing and shows no message.
// The empty third field is the file, which Play looks up.
void TEnclosurePlayCommand::PlayEnclosure(std::int64_t enclosureId) {
    std::optional<TEnclosureRow> row;
    try {
        row = LoadEnclosure(dm_.DB(), enclosureId);
    } catch (const std::exception& error) {
        LogDroppedError("player", std::string("reading the enclosure: ") + error.what());
    }
    if (!row)
        return;
    Play({row->url, row->itemTitle, {}});
}

// Any file the caller passed is dropped. Only a file the resolver finds, and that is still a
// regular file on disk, is used, as an absolute path. A lookup that throws is logged and playing
// falls back to the address.
void TEnclosurePlayCommand::Play(TPlayableEnclosure enclosure) {
    // The store keeps only web addresses; anything else is not streamed nor handed on.
    if (!IsWebAddress(enclosure.url))
        return;
    enclosure.file.clear();
    try {
        if (std::optional<std::string> file = downloadedFile_(dm_.DB(), enclosure.url)) {
            if (QFileInfo(Q(*file)).isFile())
                enclosure.file = QFileInfo(Q(*file)).absoluteFilePath().toStdString();
        }
    } catch (const std::exception& error) {
        LogDroppedError("player", std::string("looking for the downloaded file: ") + error.what());
    }
    if (!global_.ExternalPlayer) {
        player_.Play(enclosure);
        return;
    }
    // The path is absolute, so the opener never reads it as an option.
    const std::string target = enclosure.file.empty() ? enclosure.url : enclosure.file;
    // Opens the local file when one was found, else the address. When nothing opens it, the
    // callback's message names that target.
    LaunchDesktopProgram(QStringLiteral("xdg-open"), {Q(target)}, [target](bool opened) {
        if (!opened)
            ShowInfo(NoDesktopPlayerText(target));
    });
}

} // namespace tw
