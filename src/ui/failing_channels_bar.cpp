// The failing channels bar above the channel tree (see failing_channels_bar.h).
#include "failing_channels_bar.h"

#include "browse/failing_channels.h"
#include "channel_tree_view.h"
#include "qt_text.h"
#include "tree_images.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

namespace tw {

namespace {

// Tree changes come in bursts during an update (counts, captions, images); one count after
// the burst is enough.
constexpr int kRefreshDelayMs = 150;

} // namespace

TFailingChannelsBar::TFailingChannelsBar(QWidget* parent, TChannelTreeModel& model,
                                         TChannelTreeView& view)
    : QFrame(parent), model_(model), view_(view) {
    setObjectName("failingChannelsBar");
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 1, 2, 1);
    layout->setSpacing(4);
    icon_ = new QLabel(this);
    icon_->setPixmap(FailedChannelImage().pixmap(16, 16));
    label_ = new QLabel(this);
    label_->setObjectName("failingChannelsCount");
    showButton_ = new QToolButton(this);
    showButton_->setObjectName("failingChannelsShow");
    showButton_->setCheckable(true);
    showButton_->setAutoRaise(true);
    retryButton_ = new QToolButton(this);
    retryButton_->setObjectName("failingChannelsRetry");
    retryButton_->setAutoRaise(true);
    loginButton_ = new QToolButton(this);
    loginButton_->setObjectName("failingChannelsLogin");
    loginButton_->setAutoRaise(true);
    loginButton_->setVisible(false);
    layout->addWidget(icon_);
    layout->addWidget(label_, 1);
    layout->addWidget(loginButton_);
    layout->addWidget(showButton_);
    layout->addWidget(retryButton_);
    // Opens the login editor for the first failing channel that needs a password, the same one
    // whose title Refresh puts in this button's tooltip; nothing happens when EditLogin is not
    // set.
    connect(loginButton_, &QToolButton::clicked, this, [this] {
        for (TTreeNode* node : FailingChannels(model_.Tree()))
            if (NeedsPassword(*node)) {
                if (EditLogin)
                    EditLogin(node);
                return;
            }
    });
    // Filtering is driven only through the toggled signal, so code that checks or unchecks the
    // button, such as Refresh, reaches SetFiltered this way.
    connect(showButton_, &QToolButton::toggled, this, &TFailingChannelsBar::SetFiltered);
    connect(retryButton_, &QToolButton::clicked, this, &TFailingChannelsBar::RetryFailing);

    // Single-shot and never restarted while running: the first change of a burst starts it, and
    // Refresh runs 150 ms later, once for the whole burst.
    refreshTimer_ = new QTimer(this);
    refreshTimer_->setSingleShot(true);
    refreshTimer_->setInterval(kRefreshDelayMs);
    connect(refreshTimer_, &QTimer::timeout, this, &TFailingChannelsBar::Refresh);
    connect(&model_, &QAbstractItemModel::rowsInserted, this,
            &TFailingChannelsBar::ScheduleRefresh);
    connect(&model_, &QAbstractItemModel::rowsRemoved, this, &TFailingChannelsBar::ScheduleRefresh);
    connect(&model_, &QAbstractItemModel::rowsMoved, this, &TFailingChannelsBar::ScheduleRefresh);
    connect(&model_, &QAbstractItemModel::dataChanged, this, &TFailingChannelsBar::ScheduleRefresh);
    connect(&model_, &QAbstractItemModel::modelReset, this, &TFailingChannelsBar::ScheduleRefresh);
    connect(&model_, &QAbstractItemModel::layoutChanged, this,
            &TFailingChannelsBar::ScheduleRefresh);
    // The bar stays hidden until a Refresh counts at least one failing channel; nothing counts
    // before the first model change arrives.
    Translate();
    setVisible(false);
}

void TFailingChannelsBar::ScheduleRefresh() {
    // A running timer is left alone, not restarted, so a steady stream of changes still gets a
    // count at least every 150 ms instead of waiting for the stream to stop.
    if (!refreshTimer_->isActive())
        refreshTimer_->start();
}

void TFailingChannelsBar::Translate() {
    showButton_->setText(Lang("MainMenu", "M9101", "Show"));
    showButton_->setToolTip(
        Lang("MainMenu", "M9102", "Show only the failing channels, each with its reason"));
    retryButton_->setText(Lang("MainMenu", "M9103", "Retry"));
    retryButton_->setToolTip(Lang("MainMenu", "M9104", "Update the failing channels again"));
    loginButton_->setText(Lang("fChannelProperties", "3041", "Password needed"));
}

void TFailingChannelsBar::Refresh() {
    // Stopping the timer lets Refresh be called directly without a pending timeout counting the
    // same state again.
    refreshTimer_->stop();
    const std::vector<TTreeNode*> failing = FailingChannels(model_.Tree());
    failing_ = static_cast<int>(failing.size());
    Translate();
    const TTreeNode* needsLogin = nullptr;
    // The same search order as the login button's click, so the tooltip names the channel that a
    // click will open.
    for (const TTreeNode* node : failing)
        if (NeedsPassword(*node)) {
            needsLogin = node;
            break;
        }
    loginButton_->setVisible(needsLogin != nullptr);
    if (needsLogin)
        loginButton_->setToolTip(Lang("fChannelProperties", "3044",
                                      "Set the user name and password of %1")
                                     .replace("%1", Q(needsLogin->Data()->Title)));
    QString text = Lang("MainMenu", "M9100", "Failing channels: %1");
    // With 3 failing channels the label reads "Failing channels: 3" in the untranslated text.
    label_->setText(text.replace(QStringLiteral("%1"), QString::number(failing_)));
    // Nothing fails any longer: the whole tree comes back and the bar goes.
    if (failing_ == 0 && filtered_)
        showButton_->setChecked(false); // SetFiltered(false)
    else if (filtered_)
        ApplyFilter();
    // The bar shows only while something fails; with a count of zero it hides even if filtering
    // was on.
    setVisible(failing_ > 0);
}

void TFailingChannelsBar::SetFiltered(bool filtered) {
    // A direct call with a state the button does not show just sets the button; its toggled signal
    // calls back here with matching states, so the work below runs once.
    if (showButton_->isChecked() != filtered) {
        showButton_->setChecked(filtered); // comes back here through toggled
        return;
    }
    if (filtered_ == filtered)
        return;
    filtered_ = filtered;
    // Failure reasons are shown in the tree only while filtered.
    model_.SetFailureReasonsShown(filtered);
    ApplyFilter();
}

// Walks every row of the whole tree, also under hidden rows, so turning the filter off shows every
// row again, since keep is then always true.
void TFailingChannelsBar::ApplyFilter() {
    // Hides, level by level, what holds no failing channel; opens the folders that do.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        const int rows = model_.rowCount(parent);
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = model_.index(row, 0, parent);
            const TTreeNode* node = model_.NodeOf(index);
            // While filtered, a row without a node is hidden.
            const bool keep = !filtered_ || (node && HoldsFailingChannel(*node));
            view_.setRowHidden(row, parent, !keep);
            // Folders holding a failing channel are opened so it can be seen; a failing channel
            // itself is not expanded.
            if (filtered_ && keep && node && !IsFailingChannel(*node))
                view_.expand(index);
            walk(index);
        }
    };
    walk({});
}

void TFailingChannelsBar::RetryFailing() {
    // The list is taken fresh from the tree, and Retry is called only when it is set and at least
    // one channel fails.
    const std::vector<TTreeNode*> failing = FailingChannels(model_.Tree());
    if (!failing.empty() && Retry)
        Retry(failing);
}

} // namespace tw
