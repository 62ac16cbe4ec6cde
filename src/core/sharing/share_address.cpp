// E-mail, bookmarking and blog addresses.
#include "sharing/share_address.h"

#include "app/lang_text.h"
#include "app/text_helpers.h"
#include "feeds/feed_parser.h"

namespace tw {

namespace {

constexpr std::string_view kLineBreak = "\r\n";
// U+FF1A, the full-width colon between a subject's label and its title.
constexpr std::string_view kFullWidthColon = "\xEF\xBC\x9A";
// U+3000, the ideographic space a Chinese description starts its first line with.
constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";

// The footer's rule: 73 equals signs on a line of their own.
std::string Separator() {
    return std::string(kLineBreak) + std::string(73, '=');
}

std::string Footer() {
    return std::string("\r\n\r\n\r\n\r\n") + Separator() + std::string(kLineBreak) +
           "Tidewire reader " + std::string(kShareProductAddress) + Separator();
}

// Every line break (CR LF, a lone LF or a lone CR) as CR LF, which is what a "mailto:" body
// must carry.
std::string NormaliseLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '\r') {
            out += kLineBreak;
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (ch == '\n') {
            out += kLineBreak;
        } else {
            out += ch;
        }
    }
    return out;
}

// The description as plain text for a message body, cut to the limit.
std::string PlainDescription(std::string_view description) {
    std::string text = ReplaceAll(description, "<Br>", kLineBreak);
    text = StripTags(text);
    text = ReplaceAll(text, "&amp;", "&");
    text = NormaliseLineBreaks(DecodeHTMLEntities(text));
    if (text.size() > kEmailDescriptionLimit) {
        // The character the last kept byte belongs to is kept whole.
        std::size_t cut = kEmailDescriptionLimit;
        while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            ++cut;
        text.resize(cut);
        text += "......";
    }
    // A Chinese description brings its own indent; any other is indented by four blanks.
    const bool ownIndent = text.starts_with(kIdeographicSpace);
    return std::string(kLineBreak) + (ownIndent ? "" : "    ") + text;
}

// A subject is one header line: a line break in a title becomes a blank there.
std::string OneLine(std::string_view text) {
    std::string line(text);
    for (char& ch : line)
        if (ch == '\r' || ch == '\n')
            ch = ' ';
    return line;
}

std::string MailtoAddress(std::string_view recipient, std::string_view subject,
                          std::string_view body) {
    std::string address =
        "mailto:" + std::string(recipient) + "?subject=" + MailtoEncode(OneLine(subject));
    if (!body.empty())
        address += "&body=" + MailtoEncode(body);
    return address;
}

bool IsTemplate(std::string_view service) {
    return service.find("%LINK%") != std::string_view::npos ||
           service.find("%TITLE%") != std::string_view::npos;
}

} // namespace

TShareTexts LoadShareTexts() {
    TShareTexts texts;
    texts.newsSubject = LangText("Message", "T2201", texts.newsSubject);
    texts.titleLabel = LangText("Message", "T2202", texts.titleLabel);
    texts.urlLabel = LangText("Message", "T2203", texts.urlLabel);
    texts.feedSubject = LangText("Message", "T2210", texts.feedSubject);
    texts.feedLabel = LangText("Message", "T2204", texts.feedLabel);
    texts.suggestSubject = LangText("Message", "T2200", texts.suggestSubject);
    return texts;
}

std::string MailtoEncode(std::string_view text) {
    return PercentEncode(text, "-._~", false);
}

std::string EmailNewsBody(const TShareTexts& texts, std::string_view title, std::string_view link,
                          std::string_view description) {
    return std::string(kLineBreak) + texts.titleLabel + ": " +
           NormaliseLineBreaks(DecodeHTMLEntities(title)) + PlainDescription(description) +
           std::string(kLineBreak) + texts.urlLabel + ": " + std::string(TrimBlanks(link)) +
           Footer();
}

std::string EmailNewsAddress(const TShareTexts& texts, std::string_view title,
                             std::string_view link, std::string_view description) {
    return MailtoAddress({}, texts.newsSubject + std::string(kFullWidthColon) + std::string(title),
                         EmailNewsBody(texts, title, link, description));
}

std::string EmailFeedAddress(const TShareTexts& texts, std::string_view title,
                             std::string_view link) {
    const std::string body = texts.feedLabel + ": " +
                             NormaliseLineBreaks(DecodeHTMLEntities(title)) + " " +
                             std::string(TrimBlanks(link)) + Footer();
    return MailtoAddress({}, texts.feedSubject + std::string(kFullWidthColon) + std::string(title),
                         body);
}

std::string NewEmailAddress() {
    return MailtoAddress({}, "subject", {});
}

std::string SuggestionAddress(const TShareTexts& texts) {
    return MailtoAddress(kSupportMailbox, texts.suggestSubject, {});
}

std::string BookmarkAddress(std::string_view service, std::string_view title,
                            std::string_view link) {
    const std::string_view base = TrimBlanks(service);
    if (IsTemplate(base))
        return FillBlogCommand(base, title, link, {}, {});
    return std::string(base) + "post?url=" + URLEncode(link) + "&title=" + URLEncode(title);
}

std::string FurlAddress(std::string_view service, std::string_view title, std::string_view link) {
    const std::string_view base = TrimBlanks(service);
    if (IsTemplate(base))
        return FillBlogCommand(base, title, link, {}, {});
    return std::string(base) + "storeIt.jsp?t=" + URLEncode(title) + "&u=" + URLEncode(link);
}

std::string FillBlogCommand(std::string_view command, std::string_view title, std::string_view link,
                            std::string_view description, std::string_view author) {
    // An encoded value holds no "%" of its own ("%" itself becomes "%25"), so no value can
    // form a variable that a later step would replace.
    std::string filled = ReplaceAll(command, "%TITLE%", URLEncode(title));
    filled = ReplaceAll(filled, "%LINK%", URLEncode(link));
    filled = ReplaceAll(filled, "%TEXT%", URLEncode(description));
    filled = ReplaceAll(filled, "%AUTHOR%", URLEncode(author));
    return filled;
}

} // namespace tw
