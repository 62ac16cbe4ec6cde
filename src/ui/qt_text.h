// Conversions between the core's UTF-8 std::string and Qt's QString, and the language lookup
// returning a QString, for every widget file. Not for text rules (core app/text_helpers.h).
#pragma once

#include "app/lang_text.h"

#include <QString>
#include <string>
#include <string_view>

namespace tw {

inline QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string S(const QString& text) {
    return text.toStdString();
}

// The interface text of (section, key) in the current language, `builtIn` when the language
// file has none.
inline QString Lang(const char* section, const char* key, const char* builtIn) {
    return Q(LangText(section, key, builtIn));
}

} // namespace tw
