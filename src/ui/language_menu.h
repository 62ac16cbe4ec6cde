// The View menu's Language entries: one for each language file in the home folder's and the
// shipped Language folders, the current one ticked. Choosing one makes it the interface
// language; the window then translates itself.
#pragma once

#include <QObject>
#include <functional>
#include <string>
#include <vector>

class QActionGroup;
class QMenu;

namespace tw {

class TGlobal;

class TLanguageMenu : public QObject {
    Q_OBJECT
public:
    TLanguageMenu(QMenu& menu, TGlobal& global);

    // Fills the menu anew; it stays hidden when no language file is found.
    void Build();
    // Makes `fileName` the language and opens its file. Returns false, changing nothing,
    // when it is the language already (compared without regard to case).
    bool Switch(const std::string& fileName);

    // The user chose another language from the menu.
    std::function<void(const std::string& fileName)> onChosen;

private:
    std::vector<std::string> Folders() const;

    QMenu& menu_;
    TGlobal& global_;
    QActionGroup* group_ = nullptr;
};

// Qt's own texts (the standard buttons of message boxes and dialogs, file dialogs) follow the
// interface language: the toolkit's Chinese translations for "chs.ini" and "cht.ini", none
// for any other language.
void ApplyToolkitTranslation(const std::string& languageFile);

} // namespace tw
