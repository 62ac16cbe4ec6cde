// The options dialog's Keyboard page: a table of the reading commands with their keys, each
// key changed in its own key box (one key combination; the box's clear button leaves the
// command without a key), and "Reset to defaults". A key given to two commands, or one the
// window's menus already use, is reported on the page at once and refused by Apply.
#pragma once

#include "app/reading_keys.h"

#include <QKeySequence>
#include <QString>
#include <QWidget>
#include <array>
#include <utility>
#include <vector>

class QKeySequenceEdit;
class QLabel;
class QPushButton;
class QTableWidget;

namespace tw {

class TKeyboardPage : public QWidget {
    Q_OBJECT
public:
    explicit TKeyboardPage(QWidget* parent);

    void Fill(const TReadingKeys& keys);
    TReadingKeys Keys() const;
    // Keys other commands of the window use, with the names of those commands.
    void SetReservedKeys(std::vector<std::pair<QKeySequence, QString>> reserved);
    // What is wrong with the keys as they stand (a clash), empty when nothing is.
    QString Problem() const;

    QTableWidget* table() const { return table_; }
    QKeySequenceEdit* keyEdit(TReadingCommand command) const {
        return edits_[static_cast<std::size_t>(command)];
    }
    QPushButton* resetButton() const { return resetButton_; }
    QLabel* noteLabel() const { return noteLabel_; }

private:
    // Keeps the first key combination of a box and shows a clash in the note.
    void KeyEdited(std::size_t row);
    void ShowProblem();

    QTableWidget* table_ = nullptr;
    std::array<QKeySequenceEdit*, kReadingCommandCount> edits_{};
    QPushButton* resetButton_ = nullptr;
    QLabel* noteLabel_ = nullptr;
    std::vector<std::pair<QKeySequence, QString>> reserved_;
};

} // namespace tw
