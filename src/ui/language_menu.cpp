// The language entries of the View menu.
#include "language_menu.h"

#include "app/global.h"
#include "app/lang_text.h"
#include "app/text_helpers.h"
#include "platform/debug_log.h"
#include "platform/paths.h"
#include "qt_text.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QMenu>
#include <QTranslator>
#include <memory>

namespace tw {

namespace {

// File names are compared without regard to case, so "CHS.ini" and "chs.ini" name the same
// language.
bool SameFileName(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

} // namespace

TLanguageMenu::TLanguageMenu(QMenu& menu, TGlobal& global)
    : QObject(&menu), menu_(menu), global_(global) {}

std::vector<std::string> TLanguageMenu::Folders() const {
    // The home folder's Language folder comes first; the shipped one is added only when its path
    // differs, so no folder is scanned twice.
    std::vector<std::string> folders{global_.HomeFolder + "Language/"};
    const std::string shipped = ResourceFolder() + "Language/";
    if (shipped != folders.front())
        folders.push_back(shipped);
    return folders;
}

void TLanguageMenu::Build() {
    menu_.clear();
    delete group_;
    // A fresh group each time keeps the exclusive tick among the new entries only.
    group_ = new QActionGroup(this);
    // The menu starts hidden and the first entry added shows it, so with no language files it
    // stays hidden.
    menu_.menuAction()->setVisible(false);
    for (const LanguageFileEntry& entry : ListLanguageFiles(Folders())) {
        QAction* item = menu_.addAction(Q(entry.displayName));
        item->setCheckable(true);
        // The file name is kept on the action so that Switch can find the entry and tick it later.
        item->setData(Q(entry.fileName));
        item->setChecked(SameFileName(Q(entry.fileName), Q(global_.Language)));
        group_->addAction(item);
        menu_.menuAction()->setVisible(true);
        // A choice is only reported through onChosen; the caller decides whether to call Switch.
        connect(item, &QAction::triggered, this, [this, file = entry.fileName] {
            if (onChosen)
                onChosen(file);
        });
    }
}

bool TLanguageMenu::Switch(const std::string& fileName) {
    if (SameFileName(Q(fileName), Q(global_.Language)))
        return false;
    global_.Language = fileName;
    // The ticks move before the file is looked up, so the menu shows the new choice even when no
    // file of that name is found.
    for (QAction* item : group_->actions())
        item->setChecked(SameFileName(item->data().toString(), Q(fileName)));
    std::string path;
    for (const LanguageFileEntry& entry : ListLanguageFiles(Folders())) {
        if (SameFileName(Q(entry.fileName), Q(fileName))) {
            path = entry.path;
            break;
        }
    }
    // The old file is closed in every case; when the name is in neither folder, no file is opened
    // after it.
    CloseLanguageFile();
    if (!path.empty())
        OpenLanguageFile(path);
    return true;
}

void ApplyToolkitTranslation(const std::string& languageFile) {
    // One toolkit translation at a time, owned here for the rest of the run.
    static std::unique_ptr<QTranslator> installed;
    if (installed) {
        // The previous translator goes first, so a switch from chs.ini to any other file leaves no
        // Chinese toolkit texts behind.
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    const char* name = EqualsNoCase(languageFile, "chs.ini")   ? "qtbase_zh_CN"
                       : EqualsNoCase(languageFile, "cht.ini") ? "qtbase_zh_TW"
                                                               : nullptr;
    if (!name)
        return;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLatin1String(name),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // A failed load is logged and leaves the toolkit untranslated, because the earlier
        // translator was already removed.
        LogDroppedError("language", std::string("no toolkit translation ") + name);
        return;
    }
    QCoreApplication::installTranslator(translator.get());
    // Ownership moves into the static only after installation, which keeps the translator alive
    // for as long as the application uses it.
    installed = std::move(translator);
}

} // namespace tw
