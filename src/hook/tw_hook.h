/* The link hook: hands a link (and the title of the anchor it came from) to the running
 * reader, or starts the reader with the link when none runs. Desktop integration (the
 * "Add Feed to Tidewire" entry, browser helpers) calls it through the command
 * tidewire-hook or by loading libtwhook.so. Plain C so that any host can call it. */
#ifndef TW_HOOK_H
#define TW_HOOK_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
    TW_HOOK_OK = 0,             /* handed over, started, or nothing to do (empty link) */
    TW_HOOK_REGISTRY_ERROR = 1, /* the key store could not be read; a message went to stderr */
    TW_HOOK_SEND_ERROR = 2,     /* the running reader refused the text or did not answer */
    TW_HOOK_INTERNAL_ERROR = 3, /* anything else that went wrong inside the hook */
};

/* Both texts are UTF-8; NULL counts as empty. Returns after the running reader has handled
 * the link (it may show its subscribe wizard first), or once a new reader was started. */
__attribute__((visibility("default"))) int tw_hook_link(const char* link, const char* title);

#ifdef __cplusplus
}
#endif

#endif
