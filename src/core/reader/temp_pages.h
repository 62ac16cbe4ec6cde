// The generated page files: a private folder of this run under the system's temporary
// folder (or the home folder's "temp/" when none can be made), files named "~" + the
// hexadecimal page counter + ".htm", and the file addresses the pages use. The run's own
// folder and its pages are removed when the program ends (when the owner is destroyed).
#pragma once

#include <string>
#include <string_view>

namespace tw {

class TTempPages {
public:
    // Makes the folder: "<temp>/tidewire-XXXXXX/" (mode 0700), else `homeFolder` + "temp/".
    // The folder is kept in canonical form (symbolic links, "." and ".." resolved), so page
    // addresses read back from a browser compare equal whatever form $TMPDIR had.
    explicit TTempPages(const std::string& homeFolder, const std::string& systemTemp = {});
    ~TTempPages();
    TTempPages(const TTempPages&) = delete;
    TTempPages& operator=(const TTempPages&) = delete;

    const std::string& TempFolder() const { return folder_; }
    int TempCounter() const { return counter_; }
    // TempFolder + "~" + hexadecimal counter (upper case, at least two digits) + ".htm";
    // the counter starts at 1000 and only grows.
    std::string NewTempPageName();
    // Writes a page: the text followed by CR LF.
    void WritePage(const std::string& path, const std::string& page);
    // True when `path` names a page of this program: a "~" file directly in TempFolder(),
    // the two compared in canonical form. Only such pages may run command links.
    bool IsOwnPage(const std::string& path) const;

private:
    std::string folder_;
    bool ownFolder_ = false;
    int counter_ = 1000;
};

// The "file:///" address of a local path: blanks, "%", "#", "?" and control characters are
// percent-encoded; backslashes become slashes.
std::string LocalFileUrl(std::string_view path);

} // namespace tw
