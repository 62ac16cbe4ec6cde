// The register of the window's translatable texts: each entry ties a widget, action or bar to
// its (section, key) in the language files and its built-in text. Changing the language
// re-applies every entry. Not for dialogs, which translate themselves when they open.
#pragma once

#include <QObject>
#include <QPointer>
#include <string>
#include <vector>

namespace tw {

class TTranslatedTexts {
public:
    struct TKey {
        std::string section;
        std::string key;
        std::string builtIn;
    };

    // `hint`: the text is the object's tool tip, not its caption.
    void Add(QObject* object, const char* section, const char* key, const char* builtIn,
             bool hint = false);
    // Sets every living object's text from the current language file.
    void Apply() const;
    // Every registered (section, key), for checking the language files.
    std::vector<TKey> Keys() const;

private:
    struct TEntry {
        QPointer<QObject> object;
        TKey key;
        bool hint = false;
    };
    std::vector<TEntry> entries_;
};

} // namespace tw
