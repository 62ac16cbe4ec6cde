// Applying the window's registered texts.
#include "translated_texts.h"

#include "qt_text.h"

#include <QAction>
#include <QLabel>
#include <QToolBar>
#include <QWidget>

namespace tw {

void TTranslatedTexts::Add(QObject* object, const char* section, const char* key,
                           const char* builtIn, bool hint) {
    entries_.push_back({object, {section, key, builtIn}, hint});
}

void TTranslatedTexts::Apply() const {
    for (const TEntry& entry : entries_) {
        if (!entry.object)
            continue;
        const QString value = Q(LangText(entry.key.section, entry.key.key, entry.key.builtIn));
        if (auto* action = qobject_cast<QAction*>(entry.object.data())) {
            if (entry.hint) {
                action->setToolTip(value);
            } else {
                action->setText(value.trimmed());
                action->setIconText(QString(value).remove(QLatin1Char('&')).trimmed());
            }
        } else if (auto* bar = qobject_cast<QToolBar*>(entry.object.data())) {
            bar->setWindowTitle(value);
        } else if (auto* label = qobject_cast<QLabel*>(entry.object.data())) {
            label->setText(value);
        } else if (auto* widget = qobject_cast<QWidget*>(entry.object.data())) {
            widget->setToolTip(value);
        }
    }
}

std::vector<TTranslatedTexts::TKey> TTranslatedTexts::Keys() const {
    std::vector<TKey> keys;
    keys.reserve(entries_.size());
    for (const TEntry& entry : entries_)
        keys.push_back(entry.key);
    return keys;
}

} // namespace tw
