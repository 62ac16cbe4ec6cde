// Making outside text safe inside the generated news pages: escaping titles, authors and
// addresses, checking address schemes, and sanitising item descriptions. Feed text is never
// trusted: a description may carry any markup, so it is re-written through an allow-list of
// elements and attributes; everything else is dropped. Stateless and safe on any thread.
#pragma once

#include "app/text_helpers.h" // EscapeHTML

#include <string>
#include <string_view>

namespace tw {

// EscapeHTML (app/text_helpers.h), for a value inside a double-quoted attribute.
inline std::string EscapeAttribute(std::string_view text) {
    return EscapeHTML(text);
}
// Text inside a single-quoted JavaScript string that itself stands in a double-quoted
// attribute (the status texts of the pages): backslash escapes, then attribute escaping.
std::string EscapeScriptString(std::string_view text);

// True for addresses a page may link to or load: http, https, ftp, mailto, news and feed
// addresses, fragments and relative addresses. Addresses with any other scheme
// ("javascript:", "data:", "vbscript:", "file:" …) are refused, as is anything that names one of
// the program's own command links. Blanks and control characters inside the scheme are ignored as
// browsers ignore them.
bool IsSafeURL(std::string_view url);
// The address when it is safe, else the empty text.
std::string SafeURL(std::string_view url);

// Re-writes HTML through an allow-list. Kept: ordinary text markup (paragraphs, lists,
// tables, emphasis, headings, quotes, links, images …) with harmless presentational
// attributes and safe addresses. Dropped with their content: scripts, styles, frames,
// objects, embeds, forms' controls, templates, SVG and MathML. Dropped without their
// content: any other element (its text stays). Event handlers, ids, classes and unsafe
// addresses are removed; style attributes keep only simple declarations without addresses.
// Comments and declarations are dropped. The result is balanced: every kept element that
// is opened is closed, so a description cannot swallow the rest of the page.
// With a `baseAddress`, relative link, picture and quotation addresses are made absolute
// against it (fragments stay), so they load wherever the page is shown.
std::string SanitizeHTML(std::string_view html, std::string_view baseAddress = {});

} // namespace tw
