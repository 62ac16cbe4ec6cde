// tidewire-cli enclosures download --item ID [--all] [--dir DIR]: downloads an item's first
// enclosure (every one with --all) into the download folder (the channel's subfolder), or
// straight into DIR, with the progress on stderr and the saved file's path on stdout. A
// partial file left by an interrupted run is resumed.
#include "app/global.h"
#include "arguments.h"
#include "commands.h"
#include "enclosures/download_manager.h"
#include "enclosures/enclosure_queue.h"
#include "platform/paths.h"
#include "store/data_module.h"
#include "store/news_enclosure.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <unistd.h>

namespace tw::cli {

namespace {

// Builds the single status line for one download: its name, then the share done when the total
// size is known, the mebibytes done, and the speed. For example, 5242880 of 10485760 bytes at
// 1048576 bytes a second gives " 50.0%  " followed by "5.0 of 10.0 MB" and "1.0 MB/s", each padded
// to its field width.
std::string ProgressLine(const TDownloadInfo& info) {
    const TEnclosureDownload& row = info.row;
    // snprintf cuts the text at this size instead of writing past the buffer.
    char text[160];
    // Dividing by 1 << 20 (1048576) turns bytes into mebibytes.
    const double mb = static_cast<double>(row.BytesDone) / (1 << 20);
    // A Total of zero or below means the size is unknown: the percentage is left out, which also
    // avoids dividing by zero.
    if (row.Total > 0)
        std::snprintf(text, sizeof text, "%5.1f%%  %8.1f of %.1f MB  %6.1f MB/s",
                      100.0 * static_cast<double>(row.BytesDone) / static_cast<double>(row.Total),
                      mb, static_cast<double>(row.Total) / (1 << 20),
                      info.bytesPerSecond / (1 << 20));
    else
        std::snprintf(text, sizeof text, "%8.1f MB  %6.1f MB/s", mb,
                      info.bytesPerSecond / (1 << 20));
    // OneLine keeps a name's control characters from breaking the line that the terminal redraws
    // with "\r".
    return OneLine(row.Name) + "  " + text;
}

} // namespace

int RunEnclosureDownload(const TCommandContext& context, const std::vector<std::string>& words) {
    const TArguments arguments("enclosures download", words,
                               {{"--item", true}, {"--all", false}, {"--dir", true}});
    arguments.AllowPositionals(0);
    const auto itemText = arguments.Value("--item");
    if (!itemText)
        throw TCommandError{"enclosures download: --item ID is required"};
    const auto itemId = WholeNumber(*itemText);
    if (!itemId)
        throw TCommandError{"enclosures download: not an item number: " + *itemText};
    // Stays empty unless --dir is given, so the request keeps the download folder.
    std::string folder;
    if (const auto dir = arguments.Value("--dir")) {
        if (dir->empty())
            throw TCommandError{"enclosures download: --dir needs a folder"};
        // Relative folders resolve against the current directory, and "." and ".." are folded
        // away. lexically_normal keeps a trailing "/", which the loop strips; the size check
        // leaves a bare "/" intact.
        folder = std::filesystem::absolute(*dir).lexically_normal().string();
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
    }

    const std::string homeFolder = ResolveHomeFolder(context.homeFolder);
    TDataModule dm(homeFolder);
    std::vector<TEnclosureRow> enclosures = LoadItemEnclosures(dm.DB(), *itemId);
    if (enclosures.empty())
        throw TCommandError{"enclosures download: item " + *itemText + " has no enclosures"};
    // Safe because an empty list was rejected above; without --all only the first enclosure is
    // kept.
    if (!arguments.Has("--all"))
        enclosures.resize(1);

    // Without a Global in this process, the manager keeps its own default base folder.
    TDownloadManagerOptions options;
    if (GlobalExists())
        options.baseFolder = Global().EnclosureDownloadFolder;
    // Only this command's downloads run: the reader's queue is left to the reader.
    TDownloadManager manager(dm.DB(), options);
    // The ids keep the order of the enclosures, so the results below are reported in that order.
    std::vector<std::int64_t> ids;
    for (const TEnclosureRow& enclosure : enclosures)
        ids.push_back(manager.Enqueue(DownloadRequestOf(enclosure, folder)));

    // On a terminal, one line is redrawn every 250 ms. Otherwise a new line is written at most
    // every 5 s, so a log file gets no flood.
    const bool terminal = ::isatty(STDERR_FILENO) != 0;
    // Starting ten seconds in the past lets the first progress line print on the first pass.
    auto lastLine = std::chrono::steady_clock::now() - std::chrono::seconds(10);
    // Bounded by the downloads themselves: each ends done, failed or stopped.
    while (!manager.WaitIdle(terminal ? 250 : 1000)) {
        const auto now = std::chrono::steady_clock::now();
        // When not on a terminal, each pass has already waited 1000 ms in WaitIdle, so this skips
        // passes until 5 s have gone by.
        if (!terminal && now - lastLine < std::chrono::seconds(5))
            continue;
        lastLine = now;
        for (const std::int64_t id : ids) {
            const auto info = manager.Find(id);
            if (info && info->row.State == TDownloadState::Running) {
                std::cerr << (terminal ? "\r\033[K" : "") << ProgressLine(*info)
                          << (terminal ? "" : "\n") << std::flush;
                break; // one line: the first running download
            }
        }
    }
    // Erases the last progress line so the results that follow start on a clean line.
    if (terminal)
        std::cerr << "\r\033[K" << std::flush;

    int failed = 0;
    for (const std::int64_t id : ids) {
        const auto info = manager.Find(id);
        // Only Done counts as success; an id that Find no longer knows, or any other state, is
        // reported as failed.
        if (info && info->row.State == TDownloadState::Done) {
            // Without a terminal, the final progress line of each finished download is written as
            // a record; on a terminal it was erased above.
            if (!terminal)
                std::cerr << ProgressLine(*info) << '\n';
            std::cout << OneLine(info->row.FinalPath) << '\n';
        } else {
            ++failed;
            std::cerr << "tidewire-cli: enclosures download: "
                      << OneLine(info ? info->row.Url : std::string()) << ": "
                      << OneLine(info ? info->row.Error : std::string("not downloaded")) << '\n';
        }
    }
    // The exit code is 1 when any download failed, even when others were saved.
    return failed == 0 ? 0 : 1;
}

// Sends the first word to the list or download action, passing on only the words after it.
int RunEnclosures(const TCommandContext& context) {
    if (context.arguments.empty())
        throw TCommandError{"enclosures: list --channel ID|--item ID [--json] | download --item "
                            "ID [--all] [--dir DIR]"};
    const std::string& action = context.arguments.front();
    const std::vector<std::string> words(context.arguments.begin() + 1, context.arguments.end());
    if (action == "list")
        return RunEnclosureList(context, words);
    if (action == "download")
        return RunEnclosureDownload(context, words);
    throw TCommandError{"enclosures: unknown action " + action};
}

} // namespace tw::cli
