// TLocalSearchPanel: the news search panel at the bottom of the tree pane: its caption bar
// (a click expands or collapses it, a double click closes it) with the expand, collapse and
// close buttons, the search box with its history, the options label and the Search button.
// Widget behaviour only: what a search does is the window's watch commands' (onSearch).
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace tw {

class TLocalSearchPanel : public QWidget {
    Q_OBJECT
public:
    // Height of the open panel.
    static constexpr int kOpenHeight = 90;

    explicit TLocalSearchPanel(QWidget* parent);

    QLabel* CaptionBar() const { return captionBar_; }
    QComboBox* SearchBox() const { return searchBox_; }
    QToolButton* ExpandButton() const { return expandButton_; }
    QToolButton* CollapseButton() const { return collapseButton_; }
    QToolButton* CloseButton() const { return closeButton_; }
    QLabel* OptionsLabel() const { return optionsLabel_; }
    QPushButton* SearchButton() const { return searchButton_; }

    // Open (90 high, collapse button shown) or collapsed to its caption bar (expand button).
    void SetExpanded(bool expanded);
    bool Expanded() const;
    // A click on the caption bar or its expand or collapse button.
    void ToggleExpanded();
    // The View command showed the panel: a collapsed panel opens; the box takes the focus.
    void ShowFromMenu();

    // The box's history, newest first, and its text.
    std::vector<std::string> History() const;
    std::string Text() const;
    void SetHistory(const std::vector<std::string>& history, const std::string& text);

    // The Search button (also Enter in the box): an empty text gets a message and the focus;
    // otherwise the text goes to the top of the history and onSearch runs with it trimmed.
    void Search();
    void Translate();

    std::function<void(const std::string& text)> onSearch;
    // The options label was clicked.
    std::function<void()> onOptions;
    // A double click on the caption bar or the close button hid the panel.
    std::function<void()> onClosed;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int CaptionHeight() const;

    QWidget* caption_ = nullptr;
    // The search box and buttons; hidden while the panel shows only its caption.
    QWidget* body_ = nullptr;
    QLabel* captionBar_ = nullptr;
    QToolButton* expandButton_ = nullptr;
    QToolButton* collapseButton_ = nullptr;
    QToolButton* closeButton_ = nullptr;
    QLabel* keywordLabel_ = nullptr;
    QComboBox* searchBox_ = nullptr;
    QLabel* optionsLabel_ = nullptr;
    QPushButton* searchButton_ = nullptr;
    bool expanded_ = false;
};

} // namespace tw
