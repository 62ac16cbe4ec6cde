// tidewire-hook LINK [TITLE]: hands a link to the running reader, or starts one with it.
// The desktop entry for feed links runs it; its exit status is 0 on success.
#include "tw_hook.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fprintf(argc < 2 ? stderr : stdout, "usage: tidewire-hook LINK [TITLE]\n");
        return argc < 2 ? 2 : 0;
    }
    // Words of a title given unquoted are taken together.
    std::string title;
    for (int i = 2; i < argc; ++i) {
        if (i > 2)
            title += ' ';
        title += argv[i];
    }
    return tw_hook_link(argv[1], title.c_str()) == TW_HOOK_OK ? 0 : 1;
}
