// TfrTabPanel: the row of tabs above the browser area, one TfrButton per browser tab. A
// widget of its own, independent of the browser: it keeps the tabs, their order and the
// active tab, scrolls tabs out to the left (by collapsing them to width 0) when the row is
// full, draws the flat tabs with their page/close icon and shortened title, and reports
// clicks, closing and mouse presses through its signals. The browser side creates a tab for
// every browser and keeps the texts current.
#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

namespace tw {

class TfrTabPanel;

// The shortened caption of a tab title: at most 30 columns (a wide East Asian character
// counts two and is never split, so a cut may fall after 31) followed by ".."; a shorter
// title is padded with blanks to 30 columns. The tab's tooltip carries the whole title.
QString TabCaption(const QString& title);
// The width of a tab that shows a full caption in the given font.
int CaptionTabWidth(const QFontMetrics& metrics);

class TfrButton : public QAbstractButton {
    Q_OBJECT
public:
    // Tab kinds: a new tab, a web address opened through OpenURL, a channel page.
    static constexpr std::uint8_t kNewTab = 0;
    static constexpr std::uint8_t kWebPage = 1;
    static constexpr std::uint8_t kChannelPage = 4;

    TfrButton(TfrTabPanel& panel, std::int32_t tabId);

    std::int32_t TabID = 0;
    // 0 the page icon, 1 the close icon while the mouse is over the icon.
    int ImageIndex = 0;
    QString URL;
    int Index = 0;
    QString Text;
    QString StatusText;
    bool CanBack = false;
    bool CanForward = false;
    bool Busy = false;
    std::uint8_t Kind = kNewTab;
    // Set until the tab's browser, while active, reports that it can go back.
    bool Fresh = true;
    bool Collapsed = false;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    TfrTabPanel& panel_;
    bool hover_ = false;
};

class TfrTabPanel : public QWidget {
    Q_OBJECT
public:
    explicit TfrTabPanel(QWidget* parent = nullptr);
    ~TfrTabPanel() override;

    // When true the strip is always visible; when false only while it holds two or more tabs.
    bool frShow() const { return frShow_; }
    void setFrShow(bool show);
    // Set from the panel's font (CaptionTabWidth); a caller may set another width.
    int frTabWidth = 132;
    // Icon 0 the page icon, icon 1 the close icon.
    QIcon Images[2];

    TfrButton* AddTab(std::int32_t tabId, bool activate);
    void ShowTab(std::int32_t tabId);
    TfrButton* TabByID(std::int32_t tabId) const;
    void CloseTab(int position);
    void CloseActiveTab();
    void CloseAllTabs();
    void CloseOtherTabs();
    void PreviousTab();
    void NextTab();
    void SetTabTitle(std::int32_t tabId, const QString& title);
    void SetStatusText(std::int32_t tabId, const QString& text);
    int Count() const { return static_cast<int>(tabs_.size()); }
    TfrButton* Tab(int position) const;
    TfrButton* ActiveTab() const { return Tab(ActiveIndex); }

    std::int32_t ActiveID = -1;
    int ActiveIndex = -1;
    std::int32_t NextID = 0;
    // False only while the program itself activates a tab.
    bool FocusOnClick = true;

    // Activates a tab as a click does.
    void ClickTab(TfrButton* tab);
    // Left edge of a tab in the strip.
    int TabLeft(const TfrButton* tab) const;

signals:
    // A tab was activated.
    void tabClick(TfrButton* tab);
    // A tab is about to be removed.
    void tabClose(TfrButton* tab);
    // A tab was removed (the tab object no longer exists).
    void tabAfterClose(std::int32_t tabId);
    // A mouse button went down on a tab (not on its close area).
    void tabMouseDown(TfrButton* tab, Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                      const QPoint& position);
    // A tab's close icon was pressed: a queued request to close the tab at `position`.
    void closeRequested(int position);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TfrButton;
    void Relayout();
    void RemoveTab(int position);
    void ApplyVisibility();
    int WidthOf(const TfrButton* tab) const { return tab->Collapsed ? 0 : frTabWidth; }

    std::vector<TfrButton*> tabs_;
    bool frShow_ = true;
};

} // namespace tw
