// Free text, address and file helpers shared by the whole program: the HTML entity decoder
// the feed parser runs on every item, small text tests and conversions, the kinds of
// address, and a few file and system queries. Everything here is stateless and safe on any
// thread. Helpers that need channel-tree nodes live with the tree.
#pragma once

#include "platform/date_time.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// Decodes character references in one pass from left to right; the result is UTF-8.
// - Every HTML named reference decodes to its character ("&eacute;" gives "é", "&apos;"
//   gives "'"); names match with case. The legacy names HTML accepts without ";" ("&amp",
//   "&lt", "&copy") decode without it as well. "&nbsp;" gives one plain space.
// - "&#" starts a numeric reference: decimal, or hexadecimal after "x", "X", "$", "0x" or
//   "0X", closed by an optional ";". Values 1 to 127 give that byte, larger values that
//   character in UTF-8 (surrogates and values above U+10FFFF give U+FFFD); 0 or no digits
//   give nothing.
// - An "&" that starts no known reference stays as it is ("AT&T", "Q&", "&bogus;").
// Decoded text is never decoded again ("&amp;lt;" gives "&lt;"). Never fails.
std::string DecodeHTMLEntities(std::string_view text);

// The text with full Unicode case folding ("Ä" and "ä" alike, "ß" as "ss"), UTF-8 in and out,
// for comparing texts without regard to letter case. Text that is not valid UTF-8 has only
// its ASCII letters folded, so distinct bytes never fold to the same replacement character.
std::string FoldCase(std::string_view text);

// True when `part` occurs in `text`, compared without regard to letter case (Unicode case
// folding). An empty part is never found.
bool ContainsText(std::string_view part, std::string_view text);

inline int BoolToInt(bool flag) {
    return flag ? 1 : 0;
}

// The token of `text` that starts at the 1-based `position`: the characters up to, not
// including, the next `delimiter` (or the end), trimmed of blanks and control characters.
// `position` moves to just after that delimiter, or to length + 1 when none follows.
std::string NextToken(std::string_view text, size_t& position, char delimiter);

// Converts UTF-16 text to UTF-8: composite characters are precomposed (NFC) and combining
// diacritical marks that have no precomposed form with their base are dropped; unpaired
// surrogates become "?". Empty in, empty out.
std::string WideToAnsi(std::u16string_view text);

// Every occurrence of `from` replaced by `to`.
std::string ReplaceChar(std::string_view text, char from, char to);

// The text with the ASCII capitals A–Z made small; every other byte stays.
std::string LowerAscii(std::string_view text);

// Comparisons that ignore the case of the ASCII letters A–Z only; every other byte must match
// exactly. Addresses, schemes, kind words and file names are compared this way.
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
// The position of the first `part` in `text`, or npos. An empty part is found at 0.
std::size_t FindNoCase(std::string_view text, std::string_view part);

// The kinds of address: the one family of address tests (the letter case of a scheme never
// matters).
//
// True for an address that starts with "http://" or "https://". Leading blanks are not
// skipped: callers that take typed or imported text trim it first.
bool IsHttpAddress(std::string_view address);
// True for an address a feed is downloaded from as it is given: an http or https address, or
// a "feed:" one (feed://host/x, feed:https://host/x). Blanks are not skipped.
bool IsFeedAddress(std::string_view address);
// True for a link from a feed that may be opened in a browser tab or handed to the desktop:
// an http, https or ftp address (blanks around the link ignored). Everything else is
// refused: other schemes ("javascript:", "data:", "file:" …) would run script in the reading
// pane or reach local files, and text without a scheme would be taken for a local path.
bool IsOpenableFeedLink(std::string_view link);
// Whether a filled posting or blog address may be opened: only web addresses (http or
// https, blanks around it ignored). A template for "javascript:" or a local file is refused.
bool IsOpenableShareAddress(std::string_view address);
// True for an address favorites may hold and open: http, https or ftp, without line breaks
// or other control characters.
bool IsFavoriteAddress(std::string_view address);
// True for addresses that need no network: empty, "about:blank" or "blank", "file:///…", an
// absolute local path ("/…"), a drive path ("C:\…"), or any address that contains
// "localhost" (any case).
bool IsLocalAddress(std::string_view address);
// The status line text for a feed link that IsOpenableFeedLink refused (long links cut).
std::string RefusedLinkText(std::string_view link);

// The text without the blanks and control characters (bytes up to ' ') at either end.
std::string_view TrimBlanks(std::string_view text);

// Every occurrence of `from` replaced by `to`, left to right, replaced text not searched
// again. An empty `from` leaves the text as it is.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// Text for an XML element: "&", "<" and ">" written as references.
std::string EscapeXmlText(std::string_view text);
// Text for HTML element content or a quoted attribute value: & < > " ' escaped.
std::string EscapeHTML(std::string_view text);

// A CDATA section holding `text`. A "]]>" inside cannot stand in one section, so the section
// is closed after "]]" and a new one opens with the ">".
std::string XmlCData(std::string_view text);

// Removes the characters that cannot appear in a file name: " * / : < > ? \ |
std::string RemoveInvalidFileChars(std::string_view text);

// The longest file or folder name, in bytes, made from outside text (titles). Leaves room
// below the file system's 255 bytes for a suffix and an extension.
inline constexpr std::size_t kMaxPathComponentBytes = 180;

// One file or folder name made from outside text (a group's, a channel's or an item's
// title), so that no title can reach outside the folder it is put in: blanks at either end
// go, every '/' and control character becomes '_', a leading '.' becomes '_' (no hidden
// names, no "." or ".."), the text is cut at a character boundary to `maxBytes`, and an
// empty result gives "_".
std::string SafePathComponent(std::string_view text, std::size_t maxBytes = kMaxPathComponentBytes);

// The system's folder for temporary files, with a trailing '/'.
std::string SystemTempPath();

// The last-write time of a file, or `defaultValue` when it cannot be opened for reading
// or is not a regular file.
TDateTime FileDateOf(const std::string& fileName, TDateTime defaultValue);

// The name of the Windows version the program runs on; always empty on this system.
std::string WindowsVersionName();

// Opens a document in its program or an address in the default browser, like the desktop's
// "Open" action (xdg-open, started with an argument vector, never through a shell). Returns
// whether the opener could be started; it runs on without being waited for. `ended`, when
// given, learns on another thread whether the opener ended with success (xdg-open fails when
// it finds no program for the address).
bool RunProgram(const std::string& pathOrAddress, std::function<void(bool success)> ended = {});
// Starts `program` (found on the PATH) with `arguments` as an argument vector, never through a
// shell. Returns whether it could be started; it is not waited for, and `ended`, when given,
// learns on another thread whether it ended with success (exit status 0).
bool StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                  std::function<void(bool success)> ended = {});

// Text for a web address's query: every byte kept when it is a letter A-Z or a-z, a digit or
// one of ! $ ' ( ) * - . @ _, a blank written as "+", every other byte (UTF-8 text byte by
// byte) as "%" and two lower-case hexadecimal digits. "/", ":", "?", "#", "&", "=" and "%"
// are always encoded, so encoded text can neither end a query value nor change a host.
std::string URLEncode(std::string_view text);
// Percent-encoding with lower-case hexadecimal digits of every byte but ASCII letters, digits
// and the bytes in `unreserved`; a blank becomes "+" when `spaceAsPlus`.
std::string PercentEncode(std::string_view text, std::string_view unreserved, bool spaceAsPlus);

} // namespace tw
