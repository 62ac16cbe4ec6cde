// The reading keys of the main window (app/reading_keys.h): one window-wide shortcut per
// command, so a key works wherever the focus is in the window (tree, list, reading pane, tab
// strip), except while the focus takes text: a line or text box, an editable combo box, or
// an editable element (input, textarea, contenteditable) of a web page. While the news list
// has the focus, its own letter keys (R marks read) win over a reading key of the same
// letter. Keys come from the settings and follow them after the options dialog stored new
// ones.
#pragma once

#include "app/reading_keys.h"

#include <QObject>
#include <QString>
#include <array>
#include <functional>

class QAction;
class QWidget;

namespace tw {

class TBrowserPane;
class TGlobal;
class TNewsListPane;

class TReadingKeysController : public QObject {
    Q_OBJECT
public:
    TReadingKeysController(QWidget& window, TGlobal& global, TNewsListPane& news,
                           TBrowserPane& browser);
    ~TReadingKeysController() override;

    // Binds the keys the settings hold.
    void ApplyKeys();
    QAction* Action(TReadingCommand command) const {
        return actions_[static_cast<std::size_t>(command)];
    }
    void Run(TReadingCommand command);
    // Reader View, carried out by the window's full-text commands.
    std::function<void()> onReaderView;

    // Whether `widget` (the focus) takes typed text, so that a plain key must reach it rather
    // than run a reading command.
    static bool TakesText(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Pages the reading pane down; at the end of its page, the next unread item.
    void PageDown();
    void NextUnread();

    QWidget& window_;
    TGlobal& global_;
    TNewsListPane& news_;
    TBrowserPane& browser_;
    std::array<QAction*, kReadingCommandCount> actions_{};
};

} // namespace tw
