// Fuzz target: any bytes as a browser's bookmark export: read into a folder tree, written
// back out as our own export, and that export read again. Our export must read without an
// error and hold every entry it wrote.
#include "app/html_tree.h"
#include "sharing/favorites_files.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tw::LooksLikeBookmarkFile(text);
    tw::TFavoritesSourceFolder folder;
    try {
        folder = tw::ReadBookmarkFile(text);
    } catch (const tw::FavoritesError&) {
        return 0;
    } catch (const tw::HtmlError&) {
        return 0;
    }
    int skipped = 0;
    const std::string written = tw::WriteBookmarkFile(folder, &skipped);
    // Names may hold what a second reading normalises (blanks), so the number of entries is
    // compared: every entry the export holds must read back. The export nests no deeper
    // than the document it came from, so it cannot pass the reader's limit.
    const tw::TFavoritesSourceFolder again = tw::ReadBookmarkFile(written);
    if (again.EntryCount() != folder.EntryCount() - skipped)
        std::abort();
    return 0;
}
