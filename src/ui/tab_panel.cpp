/*
 * Builds the strip of tab buttons. TabCaption pads or shortens a title to a fixed column width;
 * TfrButton paints one checkable tab with an icon and forwards clicks, right-presses and icon
 * presses to its panel; TfrTabPanel keeps the ordered list of buttons, lays them out left to right
 * and tracks the active tab by position and id. ShowTab and NextTab set Collapsed on leading tabs
 * so that the wanted tab fits, and Relayout must follow every change to the list or those flags
 * because it renumbers each button's Index. Unless frShow is set, the panel shows itself only
 * while it holds more than one tab.
 */
#include "tab_panel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

namespace tw {

namespace {

// Caption width in columns, where a wide character counts two, so fifteen CJK characters fill it.
constexpr int kCaptionColumns = 30;

// Columns a character takes in the tab caption: East Asian wide characters take two, as
// they took two bytes in the double-byte code pages tabs were measured in.
int Columns(char32_t ch) {
    return (ch >= 0x1100 && ch <= 0x115F) || (ch >= 0x2E80 && ch <= 0xA4CF) ||
                   (ch >= 0xAC00 && ch <= 0xD7A3) || (ch >= 0xF900 && ch <= 0xFAFF) ||
                   (ch >= 0xFE30 && ch <= 0xFE4F) || (ch >= 0xFF00 && ch <= 0xFF60) ||
                   (ch >= 0xFFE0 && ch <= 0xFFE6) || ch >= 0x20000
               ? 2
               : 1;
}

} // namespace

// Short titles are padded with spaces to 30 columns: "News" takes 4 and gets 26 spaces. Longer
// ones are copied until 30 columns are used and end in "..". A wide character starting at column
// 29 brings the count to 31, so a caption can pass 30 before the dots.
QString TabCaption(const QString& title) {
    const QList<uint> characters = title.toUcs4();
    int total = 0;
    for (uint ch : characters)
        total += Columns(ch);
    if (total <= kCaptionColumns)
        return title + QString(kCaptionColumns - total, QLatin1Char(' '));
    QString caption;
    int used = 0;
    for (uint ch : characters) {
        if (used >= kCaptionColumns)
            break;
        // Builds a one-character string from the code point; uint and char32_t are both 32 bits
        // wide.
        caption += QString::fromUcs4(reinterpret_cast<const char32_t*>(&ch), 1);
        used += Columns(ch);
    }
    return caption + QStringLiteral("..");
}

// --- TfrButton ---

TfrButton::TfrButton(TfrTabPanel& panel, std::int32_t tabId)
    : QAbstractButton(&panel), TabID(tabId), panel_(panel) {
    // Checkable and auto-exclusive: checking one tab unchecks its sibling buttons in the panel, so
    // ClickTab never clears the old active tab itself.
    setCheckable(true);
    setAutoExclusive(true);
    setMouseTracking(true);
    // No focus, so clicking a tab leaves keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setText(QStringLiteral("blank"));
    StatusText = QStringLiteral("blank");
    connect(this, &QAbstractButton::clicked, this, [this] { panel_.ClickTab(this); });
}

QSize TfrButton::sizeHint() const {
    // Every tab has the same width, the panel's frTabWidth; 22 matches the panel's minimum height.
    return {panel_.frTabWidth, 22};
}

void TfrButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& colors = palette();
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    if (isChecked()) {
        painter.fillRect(rect(), colors.color(QPalette::Base));
        // A sunken edge: dark at the top and left, light at the bottom and right.
        painter.setPen(colors.color(QPalette::Dark));
        painter.drawLine(frame.topLeft(), frame.topRight());
        painter.drawLine(frame.topLeft(), frame.bottomLeft());
        painter.setPen(colors.color(QPalette::Light));
        painter.drawLine(frame.bottomLeft(), frame.bottomRight());
        painter.drawLine(frame.topRight(), frame.bottomRight());
    } else if (hover_ && isEnabled()) {
        painter.setPen(colors.color(QPalette::Light));
        painter.drawLine(frame.topLeft(), frame.topRight());
        painter.drawLine(frame.topLeft(), frame.bottomLeft());
        painter.setPen(colors.color(QPalette::Dark));
        painter.drawLine(frame.bottomLeft(), frame.bottomRight());
        painter.drawLine(frame.topRight(), frame.bottomRight());
    }
    // ImageIndex is 1 while the pointer is over the icon (mouseMoveEvent) and picks the second
    // image; any other value shows the first.
    const QIcon& icon = panel_.Images[ImageIndex == 1 ? 1 : 0];
    if (!icon.isNull())
        icon.paint(&painter, QRect(2, 3, 16, 16));
    const QRect textRect(20, 5, width() - 20, height() - 5);
    // A disabled caption is drawn twice, light and one pixel down-right, then dark in place,
    // giving an embossed look.
    if (!isEnabled()) {
        painter.setPen(colors.color(QPalette::Light));
        painter.drawText(textRect.translated(1, 1), Qt::AlignLeft | Qt::AlignVCenter, text());
        painter.setPen(colors.color(QPalette::Dark));
    } else {
        painter.setPen(colors.color(isChecked() ? QPalette::Text : QPalette::ButtonText));
    }
    // A caption of many wide letters may still not fit: it ends in "…" rather than cut.
    const QString caption =
        fontMetrics().elidedText(text().trimmed(), Qt::ElideRight, textRect.width() - 2);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
}

void TfrButton::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // The icon's hover zone, x 2..16 and y 2..17 in button coordinates.
    const bool onIcon = at.x() >= 2 && at.x() <= 16 && at.y() >= 2 && at.y() <= 17;
    const int image = onIcon ? 1 : 0;
    setCursor(onIcon ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Repaints only when the zone changes, not on every move within it.
    if (image != ImageIndex) {
        ImageIndex = image;
        update();
    }
    QAbstractButton::mouseMoveEvent(event);
}

void TfrButton::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // Only a lone right button with no modifiers activates the tab before reporting the press, so
    // a context menu opened on it acts on that tab.
    if (event->button() == Qt::RightButton && event->buttons() == Qt::RightButton &&
        event->modifiers() == Qt::NoModifier) {
        panel_.ClickTab(this);
        emit panel_.tabMouseDown(this, event->button(), event->modifiers(), at);
        event->accept();
        return;
    }
    // Any other press left of x 16, at any height, asks for the close and skips the base handler,
    // so it neither clicks nor activates the tab.
    if (at.x() < 16) {
        // The close icon: the window closes the tab once this press is over.
        emit panel_.closeRequested(Index);
        event->accept();
        return;
    }
    emit panel_.tabMouseDown(this, event->button(), event->modifiers(), at);
    QAbstractButton::mousePressEvent(event);
}

void TfrButton::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TfrButton::leaveEvent(QEvent* event) {
    hover_ = false;
    // The pointer has left, so the icon goes back to its plain image.
    if (ImageIndex != 0)
        ImageIndex = 0;
    update();
    QAbstractButton::leaveEvent(event);
}

// --- TfrTabPanel ---

TfrTabPanel::TfrTabPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TabPanel"));
    setMinimumHeight(22);
    // Measured once from the font at construction; a later font change does not update it.
    frTabWidth = CaptionTabWidth(fontMetrics());
}

int CaptionTabWidth(const QFontMetrics& metrics) {
    // The icon, a full caption of average characters, and a little room at the end.
    return 20 + metrics.averageCharWidth() * kCaptionColumns + 8;
}

TfrTabPanel::~TfrTabPanel() = default;

void TfrTabPanel::setFrShow(bool show) {
    frShow_ = show;
    // Visible when forced on or when more than one tab exists.
    setVisible(frShow_ || Count() > 1);
}

TfrButton* TfrTabPanel::Tab(int position) const {
    if (position < 0 || position >= Count())
        return nullptr;
    return tabs_[static_cast<size_t>(position)];
}

TfrButton* TfrTabPanel::TabByID(std::int32_t tabId) const {
    for (TfrButton* tab : tabs_)
        if (tab->TabID == tabId)
            return tab;
    return nullptr;
}

// Sums the widths of the tabs before `tab`; for a tab not in the list it returns the width of all
// tabs.
int TfrTabPanel::TabLeft(const TfrButton* tab) const {
    int left = 0;
    for (const TfrButton* other : tabs_) {
        if (other == tab)
            break;
        left += WidthOf(other);
    }
    return left;
}

void TfrTabPanel::Relayout() {
    int left = 0;
    // Tabs start one pixel down and are at least one pixel tall even in a collapsed panel.
    const int tabHeight = std::max(1, height() - 1);
    for (size_t i = 0; i < tabs_.size(); ++i) {
        TfrButton* tab = tabs_[i];
        // Index is reset to the list position here, so every removal or insertion must be followed
        // by Relayout.
        tab->Index = static_cast<int>(i);
        const int width = WidthOf(tab);
        tab->setGeometry(left, 1, width, tabHeight);
        tab->setVisible(width > 0);
        left += width;
    }
}

void TfrTabPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Relayout();
}

void TfrTabPanel::ApplyVisibility() {
    // A forced-visible, shown panel stays visible even with a single tab.
    if (!frShow_ || isHidden())
        setVisible(Count() > 1);
}

TfrButton* TfrTabPanel::AddTab(std::int32_t tabId, bool activate) {
    auto* tab = new TfrButton(*this, tabId);
    tab->Index = Count();
    tabs_.push_back(tab);
    // Puts the new button beneath its siblings in stacking order.
    tab->lower();
    if (activate) {
        tab->setChecked(true);
        ActiveID = tab->TabID;
        ActiveIndex = tab->Index;
    }
    ApplyVisibility();
    Relayout();
    // NextID counts added tabs; the tabId passed in is not checked against it.
    ++NextID;
    return tab;
}

void TfrTabPanel::ClickTab(TfrButton* tab) {
    if (!tab)
        return;
    tab->setChecked(true);
    tab->update();
    emit tabClick(tab);
    // tabClick is emitted before ActiveIndex and ActiveID change, so its handlers still read the
    // previous active tab there.
    ActiveIndex = tab->Index;
    ActiveID = tab->TabID;
}

void TfrTabPanel::ShowTab(std::int32_t tabId) {
    TfrButton* tab = TabByID(tabId);
    if (!tab)
        return;
    tab->Collapsed = false;
    // Collapse tabs before it until it fits.
    while (TabLeft(tab) + frTabWidth > width()) {
        auto first = std::find_if(tabs_.begin(), tabs_.end(),
                                  [](const TfrButton* other) { return !other->Collapsed; });
        if (first == tabs_.end() || *first == tab)
            break;
        (*first)->Collapsed = true;
    }
    Relayout();
    // FocusOnClick is false only for this ClickTab, telling its handlers the tab was shown rather
    // than clicked.
    FocusOnClick = false;
    ClickTab(tab);
    FocusOnClick = true;
}

void TfrTabPanel::PreviousTab() {
    if (ActiveIndex <= 0)
        return;
    TfrButton* previous = Tab(ActiveIndex - 1);
    if (!previous)
        return;
    previous->Collapsed = false;
    Relayout();
    ClickTab(previous);
}

void TfrTabPanel::NextTab() {
    if (ActiveIndex < 0 || ActiveIndex >= Count() - 1)
        return;
    TfrButton* next = Tab(ActiveIndex + 1);
    if (next->Collapsed) {
        next->Collapsed = false;
    } else if (TabLeft(next) + frTabWidth > width()) {
        auto collapseFirst = [this] {
            for (TfrButton* tab : tabs_)
                if (!tab->Collapsed) {
                    tab->Collapsed = true;
                    return;
                }
        };
        // Stepping onto the last tab scrolls the strip by one.
        if (next->Index == Count() - 1) {
            collapseFirst();
        } else {
            // Otherwise keeps about half a panel of tabs visible before the next one. Width 1500
            // with 238-pixel tabs gives fit 6 and keep 3; with 8 tabs and next at position 6,
            // toEnd is 2, so keep becomes 4 and leading tabs collapse until four remain before it.
            const int fit = std::max(1, width() / frTabWidth);
            int keep = (fit + 1) / 2;
            const int toEnd = Count() - next->Index;
            if (toEnd < keep)
                keep = fit - toEnd;
            auto visibleBefore = [&] {
                int visible = 0;
                for (int i = 0; i < next->Index; ++i)
                    visible += tabs_[static_cast<size_t>(i)]->Collapsed ? 0 : 1;
                return visible;
            };
            while (visibleBefore() > keep)
                collapseFirst();
        }
    }
    Relayout();
    ClickTab(next);
}

void TfrTabPanel::RemoveTab(int position) {
    TfrButton* tab = Tab(position);
    if (!tab)
        return;
    // Taken before the erase, while Count still includes the removed tab.
    const bool wasLast = position == Count() - 1;
    tabs_.erase(tabs_.begin() + position);
    tab->hide();
    // Deleted only once control returns to the event loop, as this may run from a handler of the
    // button's own signal.
    tab->deleteLater();
    if (wasLast) {
        // The strip scrolls back by one tab: the nearest collapsed tab comes back.
        for (auto at = tabs_.rbegin(); at != tabs_.rend(); ++at) {
            if ((*at)->Collapsed) {
                (*at)->Collapsed = false;
                break;
            }
        }
    }
    Relayout();
    ApplyVisibility();
    if (!tabs_.empty()) {
        // The tab now at the old active position is activated: removing an active middle tab
        // activates its right neighbour, and removing the last activates the new last.
        if (ActiveIndex >= Count())
            ActiveIndex = Count() - 1;
        ClickTab(Tab(std::max(ActiveIndex, 0)));
    } else {
        // -1 marks that no tab is active.
        ActiveIndex = -1;
        ActiveID = -1;
    }
}

void TfrTabPanel::CloseTab(int position) {
    TfrButton* tab = Tab(position);
    if (!tab)
        return;
    // Saved so tabAfterClose can still report the id after the button is removed and queued for
    // deletion.
    const std::int32_t tabId = tab->TabID;
    tab->hide();
    emit tabClose(tab);
    RemoveTab(position);
    emit tabAfterClose(tabId);
}

void TfrTabPanel::CloseActiveTab() {
    CloseTab(ActiveIndex);
}

void TfrTabPanel::CloseAllTabs() {
    // Closing from the end keeps the positions of the tabs not yet closed unchanged.
    for (int position = Count() - 1; position >= 0; --position)
        CloseTab(position);
}

void TfrTabPanel::CloseOtherTabs() {
    for (int position = Count() - 1; position >= 0; --position) {
        if (Tab(position) && Tab(position)->TabID != ActiveID)
            CloseTab(position);
    }
}

void TfrTabPanel::SetTabTitle(std::int32_t tabId, const QString& title) {
    TfrButton* tab = TabByID(tabId);
    if (!tab)
        return;
    // Text keeps the full title; the button shows the padded or shortened caption, and the tooltip
    // the full title.
    tab->Text = title;
    tab->setText(TabCaption(title));
    tab->setToolTip(title);
}

void TfrTabPanel::SetStatusText(std::int32_t tabId, const QString& text) {
    if (TfrButton* tab = TabByID(tabId))
        tab->StatusText = text;
}

} // namespace tw
