// The news search panel below the channel tree.
#include "local_search_panel.h"

#include "app/message_box.h"
#include "browse/local_search.h"
#include "qt_text.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tw {

namespace {

// A small flat caption button with a style icon: 18 by 18 with a 12 by 12 icon, so all three fit
// in the 20-pixel caption bar.
QToolButton* CaptionButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setIconSize(QSize(12, 12));
    button->setFixedSize(18, 18);
    return button;
}

} // namespace

TLocalSearchPanel::TLocalSearchPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("PanelLocalSearch");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    caption_ = new QWidget(this);
    auto* captionLayout = new QHBoxLayout(caption_);
    captionLayout->setContentsMargins(0, 0, 0, 0);
    captionLayout->setSpacing(0);
    // This text and the others set below are replaced by Translate at the end of the constructor.
    captionBar_ = new QLabel(QStringLiteral(" News Search"), caption_);
    captionBar_->setObjectName("LocalSearchBar");
    captionBar_->setFixedHeight(20);
    captionBar_->setAutoFillBackground(true);
    // Auto-fill with the Mid palette role draws the label as a shaded bar.
    captionBar_->setBackgroundRole(QPalette::Mid);
    captionBar_->setCursor(Qt::PointingHandCursor);
    // A label has no click signal, so clicks and double clicks on the bar are handled in
    // eventFilter.
    captionBar_->installEventFilter(this);
    expandButton_ = CaptionButton(caption_, "spLup", QStyle::SP_TitleBarShadeButton);
    collapseButton_ = CaptionButton(caption_, "spLDown", QStyle::SP_TitleBarUnshadeButton);
    collapseButton_->setVisible(false);
    closeButton_ = CaptionButton(caption_, "spLClose", QStyle::SP_TitleBarCloseButton);
    captionLayout->addWidget(captionBar_, 1);
    captionLayout->addWidget(expandButton_);
    captionLayout->addWidget(collapseButton_);
    captionLayout->addWidget(closeButton_);
    layout->addWidget(caption_);

    auto* body = new QWidget(this);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(4, 0, 4, 2);
    bodyLayout->setSpacing(2);
    auto* row = new QHBoxLayout;
    keywordLabel_ = new QLabel(QStringLiteral("KeyWord: "), body);
    keywordLabel_->setObjectName("LabelKeyWord");
    searchBox_ = new QComboBox(body);
    searchBox_->setObjectName("cmbSearch");
    searchBox_->setEditable(true);
    // With NoInsert, Enter does not add the typed text to the list; Search manages the history
    // through SetHistory.
    searchBox_->setInsertPolicy(QComboBox::NoInsert);
    searchBox_->setMaxVisibleItems(12);
    searchBox_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The filter sits on both the combo box and its line edit, because an editable box's key
    // presses arrive at the line edit.
    searchBox_->installEventFilter(this);
    if (searchBox_->lineEdit())
        searchBox_->lineEdit()->installEventFilter(this);
    keywordLabel_->setBuddy(searchBox_);
    row->addWidget(keywordLabel_);
    row->addWidget(searchBox_, 1);
    bodyLayout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    optionsLabel_ = new QLabel(QStringLiteral("&Options..."), body);
    optionsLabel_->setObjectName("LabelOptions");
    optionsLabel_->setCursor(Qt::PointingHandCursor);
    // The options label is made clickable the same way, through eventFilter.
    optionsLabel_->installEventFilter(this);
    QFont bold = optionsLabel_->font();
    bold.setBold(true);
    optionsLabel_->setFont(bold);
    searchButton_ = new QPushButton(QStringLiteral("Search"), body);
    searchButton_->setObjectName("ButSearch");
    buttons->addWidget(optionsLabel_);
    buttons->addStretch(1);
    buttons->addWidget(searchButton_);
    bodyLayout->addLayout(buttons);
    layout->addWidget(body, 1);
    // body_ is kept so that SetExpanded can hide the search row and buttons as one.
    body_ = body;

    connect(expandButton_, &QToolButton::clicked, this, &TLocalSearchPanel::ToggleExpanded);
    connect(collapseButton_, &QToolButton::clicked, this, &TLocalSearchPanel::ToggleExpanded);
    // Close only hides the panel and then tells the owner; the widget remains, and ShowFromMenu
    // brings it back.
    connect(closeButton_, &QToolButton::clicked, this, [this] {
        hide();
        if (onClosed)
            onClosed();
    });
    connect(searchButton_, &QPushButton::clicked, this, &TLocalSearchPanel::Search);
    // The panel starts collapsed to its caption.
    SetExpanded(false);
    Translate();
}

int TLocalSearchPanel::CaptionHeight() const {
    // Before the first layout the bar's height can still be 0, and 20 (its fixed height) is used;
    // otherwise the larger of the two is used.
    return captionBar_->height() > 0 ? std::max(captionBar_->height(), 20) : 20;
}

void TLocalSearchPanel::SetExpanded(bool expanded) {
    expanded_ = expanded;
    // Collapsed, only the caption shows; a squeezed body would draw over it.
    body_->setVisible(expanded);
    // The panel is 90 pixels high when open and, collapsed, only as high as the caption, normally
    // 20.
    setFixedHeight(expanded ? kOpenHeight : CaptionHeight());
    collapseButton_->setVisible(expanded);
    expandButton_->setVisible(!expanded);
}

bool TLocalSearchPanel::Expanded() const {
    return expanded_;
}

void TLocalSearchPanel::ToggleExpanded() {
    SetExpanded(!Expanded());
}

void TLocalSearchPanel::ShowFromMenu() {
    show();
    if (!Expanded())
        SetExpanded(true);
    // The box takes the focus only when it is enabled.
    if (searchBox_->isEnabled())
        searchBox_->setFocus();
}

std::vector<std::string> TLocalSearchPanel::History() const {
    std::vector<std::string> history;
    // Items are read in list order, and SetHistory adds them in the given order, so index 0 is the
    // newest.
    for (int i = 0; i < searchBox_->count(); ++i)
        history.push_back(S(searchBox_->itemText(i)));
    return history;
}

std::string TLocalSearchPanel::Text() const {
    return S(searchBox_->currentText());
}

void TLocalSearchPanel::SetHistory(const std::vector<std::string>& history,
                                   const std::string& text) {
    searchBox_->clear();
    for (const std::string& entry : history)
        if (!entry.empty() && searchBox_->count() < kHistoryLimit)
            searchBox_->addItem(Q(entry));
    // The text is set after the items, so it stays the box's edit text rather than becoming the
    // first entry's.
    searchBox_->setEditText(Q(text));
}

void TLocalSearchPanel::Search() {
    const QString typed = searchBox_->currentText();
    const QString trimmed = typed.trimmed();
    // A text of blanks only counts as empty.
    if (trimmed.isEmpty()) {
        ShowInfo(S(Lang("Message", "T2030", "Please enter the words to search for.")));
        searchBox_->setFocus();
        return;
    }
    std::vector<std::string> history = History();
    // The history receives the text as typed, while onSearch gets it trimmed: " rss " is passed on
    // as " rss " and searched as "rss".
    PushSearchHistory(history, S(typed));
    // The box is rebuilt from the new list, with the typed text put back in the edit field.
    SetHistory(history, S(typed));
    if (onSearch)
        onSearch(S(trimmed));
}

void TLocalSearchPanel::Translate() {
    captionBar_->setText(Lang("fNewsSearch", "1000", " News Search"));
    keywordLabel_->setText(Lang("fNewsSearch", "1001", "Keywords: "));
    // A label shows no mnemonic of its own: the "&" is left out of the clickable text.
    QString options = Lang("fNewsSearch", "1011", "&Options...");
    // A doubled "&&" stands for a literal ampersand. It is parked as \x01 while the single "&"
    // marks are removed, then restored as one "&", so "&Options && more" becomes "Options & more".
    options.replace(QLatin1String("&&"), QLatin1String("\x01")).remove(QLatin1Char('&'));
    optionsLabel_->setText(options.replace(QLatin1Char('\x01'), QLatin1Char('&')));
    searchButton_->setText(Lang("fNewsSearch", "1012", "Search"));
    expandButton_->setToolTip(Lang("fNewsSearch", "1005", "Expend"));
    collapseButton_->setToolTip(Lang("fNewsSearch", "1006", "Collapse"));
    closeButton_->setToolTip(Lang("fNewsSearch", "1007", "Close news search"));
}

bool TLocalSearchPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == captionBar_) {
        // A double click hides the panel and reports it; the event is consumed so the label does
        // nothing else with it.
        if (event->type() == QEvent::MouseButtonDblClick) {
            hide();
            if (onClosed)
                onClosed();
            return true;
        }
        // A single release on the bar expands or collapses the panel.
        if (event->type() == QEvent::MouseButtonRelease) {
            ToggleExpanded();
            return true;
        }
    } else if (watched == optionsLabel_ && event->type() == QEvent::MouseButtonRelease) {
        if (onOptions)
            onOptions();
        return true;
    } else if ((watched == searchBox_ || watched == searchBox_->lineEdit()) &&
               event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Return, or Enter on the keypad, starts the search and is consumed so the combo box does
        // not handle it as well.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Search();
            return true;
        }
    }
    // All other events go through the normal filtering.
    return QWidget::eventFilter(watched, event);
}

} // namespace tw
