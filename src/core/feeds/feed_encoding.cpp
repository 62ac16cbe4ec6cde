/*
 * Decodes feed bytes to UTF-8, either by choosing a charset label and converting with iconv or by
 * checking and repairing bytes already in UTF-8. DecodeFeedText tries the label DeclaredEncoding
 * finds, then the HTTP charset, then byte-order marks, then a UTF-8 check, and last windows-1252.
 * Each label passes through IconvName, so common aliases reach the superset encoding.
 * Utf8SequenceLength is the one validity rule behind both IsValidUtf8 and RepairUtf8, and Convert
 * drives iconv in fixed-size chunks, writing U+FFFD for bytes it cannot convert.
 */
#include "feeds/feed_encoding.h"

#include "app/text_helpers.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>

namespace tw {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (IsSpace(text.front()) || text.front() == '"' || text.front() == '\''))
        text.remove_prefix(1);
    while (!text.empty() && (IsSpace(text.back()) || text.back() == '"' || text.back() == '\''))
        text.remove_suffix(1);
    return text;
}

// Length of the valid UTF-8 sequence at `pos`, or 0 when the bytes there are not one.
size_t Utf8SequenceLength(std::string_view bytes, size_t pos) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    // low and high bound the second byte only, narrowed for four lead bytes to refuse overlong
    // forms, surrogates and code points beyond U+10FFFF: "\xE0\x80\x80" gives 0 because 0x80 is
    // below 0xA0, and "\xF4\x90\x80\x80" gives 0 because 0x90 is above 0x8F.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (pos + length > bytes.size())
        return 0;
    if (byte(pos + 1) < low || byte(pos + 1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(pos + i) < 0x80 || byte(pos + i) > 0xBF)
            return 0;
    return length;
}

std::string RepairUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t pos = 0;
    while (pos < bytes.size()) {
        const size_t length = Utf8SequenceLength(bytes, pos);
        // A bad byte costs one U+FFFD and one byte of input, so "a\xC3(" becomes "a", U+FFFD, "(":
        // the "(" survives because checking restarts at the very next byte.
        if (length == 0) {
            out += kReplacement;
            ++pos;
        } else {
            out.append(bytes.substr(pos, length));
            pos += length;
        }
    }
    return out;
}

// The iconv name for a charset label, following the choices browsers make for web content.
std::string IconvName(std::string_view label) {
    const std::string lower = LowerAscii(Trim(label));
    if (lower == "utf-8" || lower == "utf8" || lower == "unicode-1-1-utf-8")
        return "UTF-8";
    if (lower == "gb2312" || lower == "gbk" || lower == "gb_2312-80" || lower == "gb_2312" ||
        lower == "x-gbk" || lower == "cp936" || lower == "chinese" || lower == "csgb2312" ||
        lower == "euc-cn" || lower == "iso-ir-58" || lower == "gb18030" || lower == "windows-936")
        return "GB18030";
    if (lower == "big5" || lower == "big5-hkscs" || lower == "cn-big5" || lower == "x-x-big5" ||
        lower == "csbig5")
        return "BIG5-HKSCS";
    if (lower == "iso-8859-1" || lower == "iso8859-1" || lower == "latin1" || lower == "latin-1" ||
        lower == "l1" || lower == "us-ascii" || lower == "ascii" || lower == "windows-1252" ||
        lower == "cp1252" || lower == "x-cp1252")
        return "CP1252";
    // A label not listed above is upper-cased and handed on as it is, so "shift_jis" becomes
    // "SHIFT_JIS"; whether it is known is left to iconv_open.
    std::string upper(lower);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

bool IsWideEncoding(const std::string& iconvName) {
    return iconvName.rfind("UTF-16", 0) == 0 || iconvName.rfind("UTF-32", 0) == 0 ||
           iconvName.rfind("UCS-2", 0) == 0 || iconvName.rfind("UCS-4", 0) == 0 ||
           iconvName == "UTF16" || iconvName == "UTF32" || iconvName == "UNICODE";
}

std::string Convert(iconv_t converter, std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2 + 16);
    char buffer[16384];
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        // iconv advances in and outPtr and lowers both counts; what it wrote is appended before
        // the return code is examined, so output from a failing call is kept too.
        const size_t rc = iconv(converter, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (rc != static_cast<size_t>(-1))
            continue;
        // E2BIG only means the 16384-byte buffer filled; it has just been flushed, so the loop
        // simply resumes.
        if (errno == E2BIG)
            continue;
        // An invalid or truncated sequence: one replacement character for its first byte,
        // then go on from the next byte in the initial state.
        out += kReplacement;
        // EINVAL marks a multibyte sequence cut off by the end of the input, so a single
        // replacement stands for that whole tail and conversion stops.
        if (errno == EINVAL) {
            break;
        }
        ++in;
        --inLeft;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    // A null input asks iconv for any bytes that end its current shift state; they are appended
    // like the rest.
    iconv(converter, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    return out;
}

} // namespace

bool IsValidUtf8(std::string_view bytes) {
    size_t pos = 0;
    while (pos < bytes.size()) {
        // Most of a feed is ASCII: eight such bytes are passed at once.
        if (pos + 8 <= bytes.size()) {
            // memcpy reads the eight bytes regardless of alignment; the mask tests the top bit of
            // each byte, which does not depend on byte order.
            std::uint64_t word = 0;
            std::memcpy(&word, bytes.data() + pos, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                pos += 8;
                continue;
            }
        }
        const size_t length = Utf8SequenceLength(bytes, pos);
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
}

std::optional<std::string> ConvertToUtf8(std::string_view bytes, std::string_view label) {
    const std::string name = IconvName(label);
    if (name.empty())
        return std::nullopt;
    // UTF-8 needs no iconv pass: a BOM is dropped, and the bytes are kept as they are when valid
    // or repaired byte by byte when not.
    if (name == "UTF-8") {
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
            bytes.remove_prefix(3);
        return IsValidUtf8(bytes) ? std::string(bytes) : RepairUtf8(bytes);
    }
    iconv_t converter = iconv_open("UTF-8", name.c_str());
    // iconv_open returns (iconv_t)-1 for a conversion it cannot do, which is how an unknown label
    // ends as std::nullopt.
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string out = Convert(converter, bytes);
    iconv_close(converter);
    if (out.substr(0, 3) == "\xEF\xBB\xBF")
        out.erase(0, 3);
    return out;
}

std::string DeclaredEncoding(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    size_t pos = 0;
    while (pos < bytes.size() && IsSpace(bytes[pos]))
        ++pos;
    if (bytes.substr(pos, 5) != "<?xml")
        return {};
    // The declaration must close within 1024 bytes of its start; otherwise, or with no "?>", no
    // encoding is read.
    const size_t end = bytes.find("?>", pos);
    if (end == std::string_view::npos || end - pos > 1024)
        return {};
    const std::string declaration = LowerAscii(bytes.substr(pos, end - pos));
    // Each "encoding" is tried in turn, and the first followed by optional blanks, "=", blanks and
    // a quote wins: `<?xml version="1.0" encoding = 'GBK'?>` gives "gbk", since the text was
    // lowercased.
    size_t key = declaration.find("encoding");
    while (key != std::string::npos) {
        size_t at = key + 8;
        while (at < declaration.size() && IsSpace(declaration[at]))
            ++at;
        if (at < declaration.size() && declaration[at] == '=') {
            ++at;
            while (at < declaration.size() && IsSpace(declaration[at]))
                ++at;
            if (at < declaration.size() && (declaration[at] == '"' || declaration[at] == '\'')) {
                const char quote = declaration[at];
                const size_t close = declaration.find(quote, at + 1);
                if (close == std::string::npos)
                    return {};
                return std::string(Trim(declaration.substr(at + 1, close - at - 1)));
            }
        }
        key = declaration.find("encoding", key + 8);
    }
    return {};
}

DecodedFeedText DecodeFeedText(std::string_view bytes, std::string_view httpCharset) {
    // A declaration readable as single bytes cannot truthfully name a two- or four-byte
    // encoding; such a label is skipped like an unknown one.
    const auto tryLabel = [&](std::string_view label) -> std::optional<DecodedFeedText> {
        // The label kept is this lowercased, trimmed form and not the iconv name: a declared
        // "GB2312" is converted as GB18030 but reported as "gb2312".
        const std::string trimmed = LowerAscii(Trim(label));
        if (trimmed.empty() || IsWideEncoding(IconvName(trimmed)))
            return std::nullopt;
        auto text = ConvertToUtf8(bytes, trimmed);
        if (!text)
            return std::nullopt;
        return DecodedFeedText{std::move(*text), trimmed};
    };
    // The declaration outranks the HTTP charset; an empty, wide or unknown label falls through to
    // the next source.
    if (auto decoded = tryLabel(DeclaredEncoding(bytes)))
        return std::move(*decoded);
    if (auto decoded = tryLabel(httpCharset))
        return std::move(*decoded);

    const auto withBom = [&](size_t bomLength, const char* name,
                             const char* label) -> std::optional<DecodedFeedText> {
        auto text = ConvertToUtf8(bytes.substr(bomLength), name);
        if (!text)
            return std::nullopt;
        return DecodedFeedText{std::move(*text), label};
    };
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        return {RepairUtf8(bytes.substr(3)), "utf-8"};
    // The UTF-32LE mark is tested before UTF-16LE because FF FE 00 00 also begins with FF FE.
    if (bytes.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4))
        if (auto decoded = withBom(4, "UTF-32LE", "utf-32le"))
            return std::move(*decoded);
    if (bytes.substr(0, 4) == std::string_view("\0\0\xFE\xFF", 4))
        if (auto decoded = withBom(4, "UTF-32BE", "utf-32be"))
            return std::move(*decoded);
    if (bytes.substr(0, 2) == "\xFF\xFE")
        if (auto decoded = withBom(2, "UTF-16LE", "utf-16le"))
            return std::move(*decoded);
    if (bytes.substr(0, 2) == "\xFE\xFF")
        if (auto decoded = withBom(2, "UTF-16BE", "utf-16be"))
            return std::move(*decoded);

    // With no usable label or mark, valid UTF-8 is taken unchanged and anything else is read as
    // windows-1252.
    if (IsValidUtf8(bytes))
        return {std::string(bytes), "utf-8"};
    return {*ConvertToUtf8(bytes, "windows-1252"), "windows-1252"};
}

} // namespace tw
