// The addresses through which news leaves the reader: the "mailto:" messages of an item, a
// browsed page and a feed, the suggestion message, the posting pages of the bookmarking and
// furl services, and a blog tool's template with its variables filled in. Composition only:
// the window and tidewire-cli decide what to do with an address (hand it to the desktop's
// mail program, open it in a browser tab, print it).
//
// Everything outside the reader's own words is percent-encoded as UTF-8, so a title holding
// "&", "#", "?", "%" or a line break can neither cut a message nor add a query parameter.
#pragma once

#include <string>
#include <string_view>

namespace tw {

// The product's web address at the foot of every message, and its support mailbox.
inline constexpr std::string_view kShareProductAddress = "https://www.tidewire.org/";
inline constexpr std::string_view kSupportMailbox = "support@tidewire.org";

// The language texts the messages are made of (section "Message").
struct TShareTexts {
    std::string newsSubject = "Recommend news";     // T2201
    std::string titleLabel = "Title";               // T2202
    std::string urlLabel = "URL";                   // T2203
    std::string feedSubject = "Recommend RSS feed"; // T2210
    std::string feedLabel = "RSS Feed";             // T2204
    std::string suggestSubject = "suggest";         // T2200
};
// The texts from the open language file.
TShareTexts LoadShareTexts();

// The longest description a message carries, in bytes; a longer one is cut (never inside a
// character) and "......" follows.
inline constexpr std::size_t kEmailDescriptionLimit = 1024;

// A value for a "mailto:" address's subject or body: UTF-8 bytes percent-encoded except the
// unreserved characters (letters, digits, "-", ".", "_", "~"); a blank is "%20", since mail
// programs take "+" as itself.
std::string MailtoEncode(std::string_view text);

// The body of an item or page message as the recipient reads it: the title, the description
// made plain (line breaks kept, tags removed, entities decoded, cut to the limit), the link,
// and the reader's footer. Lines end with CR LF.
std::string EmailNewsBody(const TShareTexts& texts, std::string_view title, std::string_view link,
                          std::string_view description);
// "mailto:?subject=…&body=…" for an item or a page (a page has no description).
std::string EmailNewsAddress(const TShareTexts& texts, std::string_view title,
                             std::string_view link, std::string_view description);
// The message recommending a feed: its title and address.
std::string EmailFeedAddress(const TShareTexts& texts, std::string_view title,
                             std::string_view link);
// File > New > Email: an empty message.
std::string NewEmailAddress();
// Help > Email: a message to the support mailbox.
std::string SuggestionAddress(const TShareTexts& texts);

// The posting page of a bookmarking service. `service` is either an address template that
// holds "%LINK%" or "%TITLE%" (filled as a blog tool's variables are), or the service's base
// address, to which "post?url=LINK&title=TITLE" is added.
std::string BookmarkAddress(std::string_view service, std::string_view title,
                            std::string_view link);
// The posting page of the furl service: a template as above, or a base address to which
// "storeIt.jsp?t=TITLE&u=LINK" is added.
std::string FurlAddress(std::string_view service, std::string_view title, std::string_view link);

// A blog tool's command with its variables filled in: every "%TITLE%", "%LINK%", "%TEXT%"
// (the description as stored, HTML included) and "%AUTHOR%" (matched with case) replaced by
// the URL-encoded value, in that order; any other text stays. Values are encoded first, so a
// value can never supply a variable for a later step.
std::string FillBlogCommand(std::string_view command, std::string_view title, std::string_view link,
                            std::string_view description, std::string_view author);

} // namespace tw
