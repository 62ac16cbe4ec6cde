// The folders the import and export dialogs start in: keys ImportDir and ExportDir of the
// [System] section of the settings file. They belong to those dialogs, so the settings object
// neither loads nor saves them; each dialog reads the folder when it opens and writes the
// folder the user chose.
#pragma once

#include <string>

namespace tw {

class TGlobal;

// The folder of the last outline import; by default the root of the home folder's drive,
// which on this system is "/".
std::string ImportFolder(const TGlobal& global);
void StoreImportFolder(const TGlobal& global, const std::string& folder);

// The folder of the last outline export; by default the "bin/" folder of the home folder.
std::string ExportFolder(const TGlobal& global);
void StoreExportFolder(const TGlobal& global, const std::string& folder);

} // namespace tw
