// Fuzz target: any text through the description sanitiser and the address checks. Besides
// not crashing, the sanitised text must hold what the reading pane relies on: no element
// that runs script or loads other documents, no event handler, and no link or image address
// that IsSafeURL refuses. (The output is not a fixed point: text '&' is always escaped, so
// a second pass escapes it again.)
#include "reader/html_sanitize.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 14> kForbiddenElements{
    "script", "style", "iframe", "frame", "frameset", "object", "embed",
    "form",   "input", "svg",    "math",  "template", "meta",   "base"};

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return lower;
}

// Aborts (a finding) unless every tag of the sanitised text is harmless.
void CheckSanitized(std::string_view html) {
    size_t pos = 0;
    while ((pos = html.find('<', pos)) != std::string_view::npos) {
        const size_t close = html.find('>', pos);
        if (close == std::string_view::npos)
            std::abort(); // text '<' is always escaped, so every '<' opens a whole tag
        std::string_view tag = html.substr(pos + 1, close - pos - 1);
        pos = close + 1;
        if (!tag.empty() && tag.front() == '/')
            tag.remove_prefix(1);
        const size_t nameEnd = std::min(tag.find(' '), tag.size());
        const std::string name = Lower(tag.substr(0, nameEnd));
        if (std::find(kForbiddenElements.begin(), kForbiddenElements.end(), name) !=
            kForbiddenElements.end())
            std::abort();
        // Attributes: name="value", values escaped, so a value holds no '"'.
        std::string_view rest = tag.substr(nameEnd);
        while (true) {
            const size_t start = rest.find_first_not_of(' ');
            if (start == std::string_view::npos)
                break;
            const size_t equals = rest.find("=\"", start);
            if (equals == std::string_view::npos)
                break;
            const std::string attribute = Lower(rest.substr(start, equals - start));
            const size_t valueEnd = rest.find('"', equals + 2);
            if (valueEnd == std::string_view::npos)
                std::abort();
            const std::string_view value = rest.substr(equals + 2, valueEnd - equals - 2);
            if (attribute.rfind("on", 0) == 0)
                std::abort();
            if ((attribute == "href" || attribute == "src" || attribute == "cite") &&
                !tw::IsSafeURL(value))
                std::abort();
            rest = rest.substr(valueEnd + 1);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tw::SafeURL(text);
    tw::EscapeScriptString(text);
    const std::string once = tw::SanitizeHTML(text);
    CheckSanitized(once);
    CheckSanitized(tw::SanitizeHTML(once));
    return 0;
}
