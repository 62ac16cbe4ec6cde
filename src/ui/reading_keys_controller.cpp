// The reading keys: window-wide shortcuts, kept from text fields and editable web elements.
#include "reading_keys_controller.h"

#include "app/global.h"
#include "browser_pane.h"
#include "main_actions.h"
#include "news_list_pane.h"
#include "qt_text.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace tw {

namespace {

// Scrolls the page by most of its height and tells whether it was at its end already. Runs
// in the program's own script world, so the page's scripts can neither see nor replace it.
constexpr const char* kPageDownScript = R"((function() {
  var box = document.scrollingElement || document.documentElement;
  if (!box) return true;
  var rest = box.scrollHeight - box.clientHeight - box.scrollTop;
  if (rest <= 2) return true;
  window.scrollBy(0, Math.max(40, Math.floor(window.innerHeight * 0.9)));
  return false;
})())";

QWebEngineView* WebViewOf(const QWidget* widget) {
    for (QObject* object = const_cast<QWidget*>(widget); object; object = object->parent())
        if (auto* view = qobject_cast<QWebEngineView*>(object))
            return view;
    return nullptr;
}

} // namespace

TReadingKeysController::TReadingKeysController(QWidget& window, TGlobal& global,
                                               TNewsListPane& news, TBrowserPane& browser)
    : QObject(&window), window_(window), global_(global), news_(news), browser_(browser) {
    for (const TReadingKeyInfo& info : ReadingKeyTable()) {
        auto* action = new QAction(&window_);
        action->setObjectName(QStringLiteral("reading") + Q(info.settingKey));
        action->setText(Q(LangText("Keyboard", info.langKey, info.name)));
        action->setShortcutContext(Qt::WindowShortcut);
        const TReadingCommand command = info.command;
        connect(action, &QAction::triggered, this, [this, command] { Run(command); });
        window_.addAction(action);
        actions_[static_cast<std::size_t>(command)] = action;
    }
    ApplyKeys();
    // The news list has letter keys of its own (R marks read); while it has the focus they
    // win over a reading key with the same letter instead of cancelling each other out.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        QWidget* list = news_.View();
        const bool inList = list && now && (now == list || list->isAncestorOf(now));
        for (QAction* action : actions_) {
            bool shadowed = false;
            if (inList && !action->shortcut().isEmpty())
                for (const QAction* own : list->actions())
                    shadowed = shadowed || own->shortcut() == action->shortcut();
            action->setEnabled(!shadowed);
        }
    });
    // Shortcuts are decided before any widget sees the key: the filter hands a reading key to
    // the focus when it takes text.
    qApp->installEventFilter(this);
}

TReadingKeysController::~TReadingKeysController() {
    if (qApp)
        qApp->removeEventFilter(this);
}

void TReadingKeysController::ApplyKeys() {
    const TReadingKeys keys = ReadingKeysOf(global_);
    for (std::size_t i = 0; i < kReadingCommandCount; ++i) {
        actions_[i]->setShortcut(QKeySequence::fromString(Q(keys[i]), QKeySequence::PortableText));
        actions_[i]->setText(Lang("Keyboard", ReadingKeyTable()[i].langKey.data(),
                                  ReadingKeyTable()[i].name.data()));
    }
    news_.ShowReadingKeys(Action(TReadingCommand::NextUnread)->shortcut(),
                          Action(TReadingCommand::Star)->shortcut());
}

bool TReadingKeysController::TakesText(const QWidget* widget) {
    if (!widget)
        return false;
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
        return !edit->isReadOnly();
    if (const auto* edit = qobject_cast<const QTextEdit*>(widget))
        return !edit->isReadOnly();
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget))
        return !edit->isReadOnly();
    if (const auto* box = qobject_cast<const QComboBox*>(widget))
        return box->isEditable();
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(widget))
        return !spin->isReadOnly();
    // The web view's focus proxy turns on input methods exactly while an editable element of
    // the page (an input, a textarea, a contenteditable element) has the focus.
    if (WebViewOf(widget))
        return widget->testAttribute(Qt::WA_InputMethodEnabled);
    return false;
}

bool TReadingKeysController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != &window_)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // A button with the focus is pressed by Space, as everywhere on the desktop.
    const bool buttonSpace = qobject_cast<QAbstractButton*>(widget) && key->key() == Qt::Key_Space;
    if (!buttonSpace && !TakesText(widget))
        return false;
    const QKeySequence pressed(key->keyCombination());
    for (QAction* action : actions_) {
        if (!action->shortcut().isEmpty() &&
            action->shortcut().matches(pressed) == QKeySequence::ExactMatch) {
            // Accepting the override gives the key to the focus instead of the shortcut.
            event->accept();
            return true;
        }
    }
    return false;
}

void TReadingKeysController::Run(TReadingCommand command) {
    switch (command) {
    case TReadingCommand::PageDown:
        PageDown();
        break;
    case TReadingCommand::NextItem:
        news_.List().NextNews();
        news_.UpdateStepActions();
        break;
    case TReadingCommand::PriorItem:
        news_.List().PriorNews();
        news_.UpdateStepActions();
        break;
    case TReadingCommand::NextUnread:
        NextUnread();
        break;
    case TReadingCommand::PriorUnread:
        news_.PriorUnread();
        break;
    case TReadingCommand::ToggleRead:
        news_.ToggleRead();
        break;
    case TReadingCommand::Star:
        news_.ToggleStar();
        break;
    case TReadingCommand::OpenInBrowser:
        news_.OpenInExternalBrowser();
        break;
    case TReadingCommand::ReaderView:
        if (onReaderView)
            onReaderView();
        break;
    }
}

void TReadingKeysController::NextUnread() {
    news_.NextUnread();
}

void TReadingKeysController::PageDown() {
    TBrowserView* view = browser_.CurrentBrowser();
    if (!view || !view->page() || view->url().isEmpty()) {
        NextUnread();
        return;
    }
    QPointer<TReadingKeysController> self(this);
    view->page()->runJavaScript(Q(kPageDownScript), QWebEngineScript::ApplicationWorld,
                                [self](const QVariant& atEnd) {
                                    if (self && atEnd.toBool())
                                        self->NextUnread();
                                });
}

} // namespace tw
