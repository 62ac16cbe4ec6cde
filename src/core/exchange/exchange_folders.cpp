// ImportDir and ExportDir in the settings file.
#include "exchange/exchange_folders.h"

#include "platform/debug_log.h"
#include "app/global.h"
#include "platform/paths.h"
#include "platform/profile_file.h"

namespace tw {

namespace {

// The folder is read fresh on each call; a missing file, an empty value or a read that throws all
// give `fallback`, the last one also logged.
std::string ReadFolder(const TGlobal& global, const char* key, const std::string& fallback) {
    try {
        if (!FileExists(global.SettingsFileName()))
            return fallback;
        ProfileFile settings(global.SettingsFileName());
        const std::string folder = settings.ReadString("System", key, "");
        return folder.empty() ? fallback : folder;
    } catch (const std::exception&) {
        LogDroppedError("exchange folders", "last folder not read, the default folder is used");
        return fallback;
    }
}

// A failure is logged and dropped, and the caller never learns of it.
void WriteFolder(const TGlobal& global, const char* key, const std::string& folder) {
    try {
        ProfileFile settings(global.SettingsFileName());
        settings.WriteString("System", key, folder);
    } catch (const std::exception&) {
        LogDroppedError("exchange folders", "last folder not saved");
        // Only the starting folder of the next dialog is lost.
    }
}

} // namespace

std::string ImportFolder(const TGlobal& global) {
    return ReadFolder(global, "ImportDir", "/");
}

void StoreImportFolder(const TGlobal& global, const std::string& folder) {
    WriteFolder(global, "ImportDir", folder);
}

std::string ExportFolder(const TGlobal& global) {
    // HomeFolder is joined with "bin/" without a separator, so it is expected to end in '/'.
    return ReadFolder(global, "ExportDir", global.HomeFolder + "bin/");
}

void StoreExportFolder(const TGlobal& global, const std::string& folder) {
    WriteFolder(global, "ExportDir", folder);
}

} // namespace tw
