// Play of an enclosure, from an item page's Play link: its downloaded file when a finished
// download of its address is still on disk, else its address; in the built-in player, or,
// with the ExternalPlayer setting, in the desktop's default program (xdg-open with an
// argument vector; the user hears when nothing could open it).
#pragma once

#include "enclosure_player.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

class TDataModule;
class TGlobal;
class TliteDB;

class TEnclosurePlayCommand {
public:
    TEnclosurePlayCommand(TDataModule& dm, TGlobal& global, TEnclosurePlayer& player);

    // The enclosure with that id (an item page's link); an id that names none any more (its
    // item was deleted meanwhile) plays nothing.
    void PlayEnclosure(std::int64_t enclosureId);
    // Plays `enclosure` (whose `file` is looked up here) as the setting says.
    void Play(TPlayableEnclosure enclosure);

    // Where a finished download of an address lies, when it still does.
    using TDownloadedFile = std::function<std::optional<std::string>(TliteDB&, std::string_view)>;
    // Tests give their own; nullptr goes back to the downloads' table (CompletedDownloadPath).
    void SetDownloadedFile(TDownloadedFile resolver);

private:
    TDataModule& dm_;
    TGlobal& global_;
    TEnclosurePlayer& player_;
    TDownloadedFile downloadedFile_;
};

// The message when the desktop had no program for an enclosure, naming it.
std::string NoDesktopPlayerText(const std::string& target);

} // namespace tw
