/*
 * Makes the run's folder for generated page files, names and writes the pages, tells whether a
 * path is one of them, and turns local paths into file addresses. The constructor takes a private
 * folder made by mkdtemp under the temporary folder, else the home folder's "temp/", and keeps it
 * canonical so IsOwnPage compares like with like. The counter that NewTempPageName advances also
 * tells the destructor which names to remove from the shared fallback folder.
 */
#include "reader/temp_pages.h"

#include "platform/debug_log.h"
#include "platform/errors.h"
#include "platform/paths.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tw {

namespace {

// The folder in canonical form with a trailing '/'; as given when it cannot be resolved.
std::string CanonicalFolder(const std::string& folder) {
    std::error_code error;
    // The error_code overload reports a failure, such as a missing folder, without throwing.
    const std::filesystem::path canonical = std::filesystem::canonical(folder, error);
    if (error) {
        LogDroppedError("temp pages", "the page folder is kept as given: " + folder);
        return EnsureTrailingSlash(folder);
    }
    return EnsureTrailingSlash(canonical.string());
}

} // namespace

TTempPages::TTempPages(const std::string& homeFolder, const std::string& systemTemp) {
    const std::string base =
        systemTemp.empty() ? tw::TempFolder() : EnsureTrailingSlash(systemTemp);
    std::string pattern = base + "tidewire-XXXXXX";
    // mkdtemp replaces the trailing "XXXXXX" in place, so the buffer must be writable; an empty
    // base or a failure falls back to the home folder.
    if (!base.empty() && ::mkdtemp(pattern.data()) != nullptr) {
        folder_ = CanonicalFolder(pattern);
        ownFolder_ = true;
        return;
    }
    folder_ = EnsureTrailingSlash(homeFolder) + "temp/";
    ForceDirectories(folder_);
    folder_ = CanonicalFolder(folder_);
}

TTempPages::~TTempPages() {
    std::error_code ignored;
    if (ownFolder_) {
        std::filesystem::remove_all(folder_, ignored);
        return;
    }
    // The shared fallback folder stays; only this run's pages go.
    for (int number = 1000; number < counter_; ++number) {
        char name[32];
        // The same format as NewTempPageName, so 1000 becomes "~3E8.htm" here and there.
        std::snprintf(name, sizeof name, "~%02X.htm", static_cast<unsigned>(number));
        std::filesystem::remove(folder_ + name, ignored);
    }
}

std::string TTempPages::NewTempPageName() {
    char name[32];
    std::snprintf(name, sizeof name, "~%02X.htm", static_cast<unsigned>(counter_));
    ++counter_;
    return folder_ + name;
}

void TTempPages::WritePage(const std::string& path, const std::string& page) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << page << "\r\n";
    file.close();
    // Checked after close so that errors while flushing are caught too.
    if (!file)
        throw Error("Cannot write the page file " + path);
}

bool TTempPages::IsOwnPage(const std::string& path) const {
    const std::filesystem::path page(path);
    const std::string name = page.filename().string();
    if (name.empty() || name.front() != '~')
        return false;
    std::error_code error;
    const std::filesystem::path folder =
        std::filesystem::weakly_canonical(page.parent_path(), error);
    return !error && EnsureTrailingSlash(folder.string()) == folder_;
}

std::string LocalFileUrl(std::string_view path) {
    std::string url = "file://";
    if (path.empty() || (path.front() != '/' && path.front() != '\\'))
        url += '/';
    static const char kHex[] = "0123456789ABCDEF";
    for (char ch : path) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '\\') {
            url += '/';
        } else if (ch == ' ' || ch == '%' || ch == '#' || ch == '?' || ch == '"' || byte < 0x20 ||
                   byte == 0x7f) {
            // Two hex digits per byte, so a space becomes "%20"; bytes from 0x80 up pass through
            // unchanged.
            url += '%';
            url += kHex[byte >> 4];
            url += kHex[byte & 15];
        } else {
            url += ch;
        }
    }
    return url;
}

} // namespace tw
