// The channel and group properties, the news information, the feed note and the About box.
#include "property_dialogs.h"

#include "app/global.h"
#include "app/message_box.h"
#include "app/text_helpers.h"
#include "browse/channel_tree_store.h"
#include "feed_failure_text.h"
#include "feeds/fetch_state.h"
#include "feeds/update_engine.h"
#include "platform/date_time.h"
#include "platform/debug_log.h"
#include "platform/paths.h"
#include "qt_text.h"
#include "store/channel_notify.h"
#include "store/full_text.h"
#include "store/data_module.h"
#include "ui_fonts.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace tw {

namespace {

// "2026-12-13 09:30:00" in local time.
QString DateTimeText(TDateTime value) {
    // DecodeDateTime splits the value into fields, and each field is padded with zeros: month 3
    // prints as "03" and hour 9 as "09".
    const DateTimeFields fields = DecodeDateTime(value);
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", fields.year, fields.month, fields.day,
                             fields.hour, fields.minute, fields.second);
}

// The boxes hold links from feeds (or typed over them): a text without a scheme is taken as
// a web address, and only web and ftp addresses reach the desktop's opener.
void OpenWithShell(const QString& address) {
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return;
    // fromUserInput takes a text without a scheme, such as "example.org/feed", as an http address.
    const QUrl url = QUrl::fromUserInput(trimmed);
    // IsOpenableFeedLink decides which addresses may open. A refused address is only logged, and
    // the user sees nothing.
    if (!IsOpenableFeedLink(url.toString().toStdString())) {
        DebugLog("link box", "not opened, not a web or ftp address: " + trimmed.toStdString());
        return;
    }
    QDesktopServices::openUrl(url);
}

// Selects the whole text of a line box when it gets the focus.
void SelectAllOnFocus(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::FocusIn)
        return;
    if (auto* edit = qobject_cast<QLineEdit*>(watched))
        QTimer::singleShot(0, edit, [edit] { edit->selectAll(); });
}

QPushButton* GotoButton(QWidget* parent, QLineEdit* edit) {
    auto* button = new QPushButton(Lang("fChannelProperties", "1040", "Goto www."), parent);
    // The lambda reads the box's text only when the button is clicked, so an address typed over
    // the shown one is the one that opens. The parent is the connection's context, so the
    // connection ends with the parent.
    QObject::connect(button, &QPushButton::clicked, parent,
                     [edit] { OpenWithShell(edit->text()); });
    return button;
}


// The channels in a folder's branch, sub-folders included.
std::vector<std::int64_t> ChannelsBelow(const TTreeNode* node) {
    std::vector<std::int64_t> channels;
    // A null node gives an empty list, and a child without data is skipped. A channel child adds
    // its ID, and any other child is searched in turn: a folder holding channel 5 and a sub-folder
    // with channels 7 and 9 gives 5, 7, 9 in tree order.
    for (int index = 0; node && index < node->Count(); ++index) {
        const TTreeNode* child = node->Item(index);
        if (!child || !child->Data())
            continue;
        if (child->Data()->IsChannel)
            channels.push_back(child->Data()->ID);
        else {
            const std::vector<std::int64_t> below = ChannelsBelow(child);
            channels.insert(channels.end(), below.begin(), below.end());
        }
    }
    return channels;
}

void QueueFullText(TDataModule& dm, const std::vector<std::int64_t>& channels, bool on) {
    for (std::int64_t id : channels) {
        // One queued statement for each channel; an empty list queues nothing.
        TFullTextStatement statement = ChannelFullTextStatement(id, on);
        dm.Statements().QueueSQL(std::move(statement.sql), std::move(statement.values), true);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// TChannelInfoForm

TChannelInfoForm::TChannelInfoForm(QWidget* owner, TDataModule& dm, TGlobal& global,
                                   TFetchStateStore* fetchState)
    : QDialog(owner), dm_(dm), global_(global), fetchState_(fetchState) {
    // The object name keeps the form's own spelling.
    setObjectName("TChannleInfoForm");
    auto* layout = new QVBoxLayout(this);
    pages_ = new QStackedWidget(this);
    layout->addWidget(pages_);

    channelPage_ = new QWidget(pages_);
    auto* channelLayout = new QGridLayout(channelPage_);
    // Label texts are set in BindNode by index; entries 0 to 5 belong to this page.
    for (QLabel*& label : labels_)
        label = new QLabel(channelPage_);
    titleEdit_ = new QLineEdit(channelPage_);
    titleEdit_->setObjectName("EdtTitle");
    linkEdit_ = new QLineEdit(channelPage_);
    linkEdit_->setObjectName("EdtURL");
    // Maximum news. A text such as "12.5", or an empty box, passes the validator below but fails
    // toInt, and UpdateClick then stores 500.
    maxNewsEdit_ = new QLineEdit(channelPage_);
    maxNewsEdit_->setObjectName("EdtCount");
    // Digits and the point only; Enter still reaches the default button.
    maxNewsEdit_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9.]*")), maxNewsEdit_));
    intervalCombo_ = new QComboBox(channelPage_);
    // The entries are filled in BindNode, and the chosen index is mapped to and from minutes by
    // IntervalChoiceIndex and IntervalChoiceMinutes.
    intervalCombo_->setObjectName("ComboBox1");
    lastModifiedLabel_ = new QLabel(channelPage_);
    lastModifiedLabel_->setObjectName("Label8");
    nextModifiedLabel_ = new QLabel(channelPage_);
    nextModifiedLabel_->setObjectName("Label9");
    channelLayout->addWidget(labels_[0], 0, 0);
    channelLayout->addWidget(titleEdit_, 0, 1, 1, 2);
    channelLayout->addWidget(labels_[1], 1, 0);
    channelLayout->addWidget(linkEdit_, 1, 1);
    channelLayout->addWidget(GotoButton(channelPage_, linkEdit_), 1, 2);
    channelLayout->addWidget(labels_[2], 2, 0);
    channelLayout->addWidget(maxNewsEdit_, 2, 1, 1, 2);
    auto* update = new QGroupBox(channelPage_);
    update->setObjectName("UpdateGroup");
    auto* updateLayout = new QGridLayout(update);
    updateLayout->addWidget(labels_[3], 0, 0);
    updateLayout->addWidget(intervalCombo_, 0, 1);
    updateLayout->addWidget(labels_[4], 1, 0);
    updateLayout->addWidget(lastModifiedLabel_, 1, 1);
    updateLayout->addWidget(labels_[5], 2, 0);
    updateLayout->addWidget(nextModifiedLabel_, 2, 1);
    // Why and when the last update failed; hidden while the channel's updates succeed.
    lastErrorLabel_ = new QLabel(channelPage_);
    lastErrorLabel_->setObjectName("LastErrorLabel");
    lastErrorLabel_->setWordWrap(true);
    lastErrorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lastErrorLabel_->setStyleSheet(QStringLiteral("color: #b01c1c"));
    // Stays hidden until BindNode finds a failure text, or an account note, for the channel.
    lastErrorLabel_->hide();
    updateLayout->addWidget(lastErrorLabel_, 3, 0, 1, 2);
    channelLayout->addWidget(update, 3, 0, 1, 3);
    notifyCheck_ = new QCheckBox(channelPage_);
    notifyCheck_->setObjectName("notifyCheck");
    channelLayout->addWidget(notifyCheck_, 4, 0, 1, 3);
    fullTextCheck_ = new QCheckBox(channelPage_);
    fullTextCheck_->setObjectName("fullTextCheck");
    channelLayout->addWidget(fullTextCheck_, 5, 0, 1, 3);
    BuildNetGroup();
    channelLayout->addWidget(netGroup_, 6, 0, 1, 3);
    {
        auto* autoRow = new QWidget(channelPage_);
        auto* autoLayout = new QHBoxLayout(autoRow);
        autoLayout->setContentsMargins(0, 0, 0, 0);
        autoEnclosureCheck_ = new QCheckBox(autoRow);
        autoEnclosureCheck_->setObjectName("autoEnclosureCheck");
        autoLayout->addWidget(autoEnclosureCheck_);
        autoEnclosureLimit_ = new QSpinBox(autoRow);
        autoEnclosureLimit_->setObjectName("autoEnclosureLimit");
        // At least one and at most 100 of the newest items.
        autoEnclosureLimit_->setRange(1, 100);
        autoLayout->addWidget(autoEnclosureLimit_);
        const char* kindNames[3] = {"autoEnclosureAudio", "autoEnclosureVideo",
                                    "autoEnclosureOther"};
        for (int kind = 0; kind < 3; ++kind) {
            autoEnclosureKinds_[kind] = new QCheckBox(autoRow);
            autoEnclosureKinds_[kind]->setObjectName(kindNames[kind]);
            autoLayout->addWidget(autoEnclosureKinds_[kind]);
        }
        autoLayout->addStretch(1);
        // The limit and the kind boxes can be used only while automatic download is checked.
        // BindNode sets the same enabling directly, because setChecked emits no toggled signal
        // when the state does not change.
        const auto follow = [this](bool on) {
            autoEnclosureLimit_->setEnabled(on);
            for (QCheckBox* kind : autoEnclosureKinds_)
                kind->setEnabled(on);
        };
        connect(autoEnclosureCheck_, &QCheckBox::toggled, this, follow);
        channelLayout->addWidget(autoRow, 7, 0, 1, 3);
    }
    pages_->addWidget(channelPage_);

    groupPage_ = new QWidget(pages_);
    auto* groupLayout = new QGridLayout(groupPage_);
    groupTitleEdit_ = new QLineEdit(groupPage_);
    groupTitleEdit_->setObjectName("Edit1");
    groupLinkEdit_ = new QLineEdit(groupPage_);
    groupLinkEdit_->setObjectName("Edit2");
    labels_[6] = new QLabel(groupPage_);
    labels_[7] = new QLabel(groupPage_);
    groupLayout->addWidget(labels_[6], 0, 0);
    groupLayout->addWidget(groupTitleEdit_, 0, 1, 1, 2);
    groupLayout->addWidget(labels_[7], 1, 0);
    groupLayout->addWidget(groupLinkEdit_, 1, 1);
    groupLayout->addWidget(GotoButton(groupPage_, groupLinkEdit_), 1, 2);
    groupFullTextCheck_ = new QCheckBox(groupPage_);
    groupFullTextCheck_->setObjectName("groupFullTextCheck");
    groupLayout->addWidget(groupFullTextCheck_, 2, 0, 1, 3);
    groupLayout->setRowStretch(3, 1);
    pages_->addWidget(groupPage_);

    // The Update button has the accept role, but only its clicked signal is connected, to
    // UpdateClick. UpdateClick accepts the dialog once the settings are stored, and stays open
    // when a connection field is refused.
    auto* buttons = new QDialogButtonBox(this);
    updateButton_ = buttons->addButton(QStringLiteral("&Update"), QDialogButtonBox::AcceptRole);
    updateButton_->setDefault(true);
    QPushButton* cancel =
        buttons->addButton(Lang("System", "2001", "&Cancel"), QDialogButtonBox::RejectRole);
    connect(updateButton_, &QPushButton::clicked, this, &TChannelInfoForm::UpdateClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Only the channel's title and link boxes select all of their text on focus.
    for (QLineEdit* edit : {titleEdit_, linkEdit_})
        edit->installEventFilter(this);
    // While the channel defaults apply to all channels, the interval and the maximum follow the
    // settings. They are shown but cannot be edited, and UpdateClick leaves the channel's own
    // values alone.
    if (global_.ApplyAllChannel) {
        maxNewsEdit_->setEnabled(false);
        intervalCombo_->setEnabled(false);
    }
}

bool TChannelInfoForm::eventFilter(QObject* watched, QEvent* event) {
    // The filter never consumes an event; it only adds the select-all behaviour.
    SelectAllOnFocus(watched, event);
    return QDialog::eventFilter(watched, event);
}

void TChannelInfoForm::BuildNetGroup() {
    netGroup_ = new QGroupBox(channelPage_);
    netGroup_->setObjectName("NetGroup");
    auto* layout = new QGridLayout(netGroup_);
    for (QLabel*& label : netLabels_)
        label = new QLabel(netGroup_);
    userEdit_ = new QLineEdit(netGroup_);
    userEdit_->setObjectName("netUserEdit");
    passwordEdit_ = new QLineEdit(netGroup_);
    passwordEdit_->setObjectName("netPasswordEdit");
    passwordEdit_->setEchoMode(QLineEdit::Password);
    allowHttpCheck_ = new QCheckBox(netGroup_);
    allowHttpCheck_->setObjectName("netAllowHttpCheck");
    httpWarning_ = new QLabel(netGroup_);
    httpWarning_->setObjectName("netHttpWarning");
    httpWarning_->setWordWrap(true);
    httpWarning_->setStyleSheet(QStringLiteral("color: #b01c1c"));
    httpWarning_->hide();
    agentEdit_ = new QLineEdit(netGroup_);
    agentEdit_->setObjectName("netAgentEdit");
    cookieEdit_ = new QLineEdit(netGroup_);
    cookieEdit_->setObjectName("netCookieEdit");
    proxyCombo_ = new QComboBox(netGroup_);
    proxyCombo_->setObjectName("netProxyCombo");
    proxyEdit_ = new QLineEdit(netGroup_);
    proxyEdit_->setObjectName("netProxyEdit");
    ownIntervalCheck_ = new QCheckBox(netGroup_);
    ownIntervalCheck_->setObjectName("netOwnIntervalCheck");
    ownIntervalSpin_ = new QSpinBox(netGroup_);
    ownIntervalSpin_->setObjectName("netOwnIntervalSpin");
    // The default of 60 is shown only until FillNetGroup puts the channel's own or effective
    // interval in its place.
    ownIntervalSpin_->setRange(1, 525600);
    ownIntervalSpin_->setValue(60);
    ignoreCacheCheck_ = new QCheckBox(netGroup_);
    ignoreCacheCheck_->setObjectName("netIgnoreCacheCheck");
    fetchStatus_ = new QLabel(netGroup_);
    fetchStatus_->setObjectName("netFetchStatus");
    fetchStatus_->setWordWrap(true);
    fetchStatus_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fetchStatus_->hide();
    resumeButton_ = new QPushButton(netGroup_);
    resumeButton_->setObjectName("netResumeButton");
    resumeButton_->hide();

    layout->addWidget(netLabels_[0], 0, 0);
    layout->addWidget(userEdit_, 0, 1);
    layout->addWidget(netLabels_[1], 0, 2);
    layout->addWidget(passwordEdit_, 0, 3);
    layout->addWidget(allowHttpCheck_, 1, 0, 1, 4);
    layout->addWidget(httpWarning_, 2, 0, 1, 4);
    layout->addWidget(netLabels_[2], 3, 0);
    layout->addWidget(agentEdit_, 3, 1, 1, 3);
    layout->addWidget(netLabels_[3], 4, 0);
    layout->addWidget(cookieEdit_, 4, 1, 1, 3);
    layout->addWidget(netLabels_[4], 5, 0);
    layout->addWidget(proxyCombo_, 5, 1);
    layout->addWidget(proxyEdit_, 5, 2, 1, 2);
    layout->addWidget(ownIntervalCheck_, 6, 0, 1, 2);
    layout->addWidget(ownIntervalSpin_, 6, 2);
    layout->addWidget(ignoreCacheCheck_, 7, 0, 1, 4);
    layout->addWidget(fetchStatus_, 8, 0, 1, 4);
    layout->addWidget(resumeButton_, 9, 0, 1, 2);

    // The wrapped texts that come and go need the dialog to grow with them.
    connect(allowHttpCheck_, &QCheckBox::toggled, this, [this](bool on) {
        httpWarning_->setVisible(on);
        // adjustSize is deferred until the layout has taken in the warning's new visibility.
        QTimer::singleShot(0, this, [this] { adjustSize(); });
    });
    connect(proxyCombo_, &QComboBox::currentIndexChanged, proxyEdit_,
            [this](int index) { proxyEdit_->setEnabled(index == 2); });
    connect(ownIntervalCheck_, &QCheckBox::toggled, ownIntervalSpin_, &QWidget::setEnabled);
    // Pressing the button only marks the resume. SaveNet clears the gone mark and the fetch record
    // when Update is pressed, and Cancel drops the mark.
    connect(resumeButton_, &QPushButton::clicked, this, [this] {
        resumed_ = true;
        resumeButton_->setEnabled(false);
        fetchStatus_->setText(Lang("fChannelProperties", "3018",
                                   "Updates resume when you press Update."));
    });
}

void TChannelInfoForm::FillNetGroup(const TNodeInfo& info, bool ofAccount) {
    // The texts come from the language file each time a node is bound.
    netGroup_->setTitle(Lang("fChannelProperties", "3000", "Connection"));
    netLabels_[0]->setText(Lang("fChannelProperties", "3001", "User name:"));
    netLabels_[1]->setText(Lang("fChannelProperties", "3002", "Password:"));
    allowHttpCheck_->setText(
        Lang("fChannelProperties", "3004", "Send the login over plain http too"));
    httpWarning_->setText(Lang("fChannelProperties", "3005",
                               "Over plain http the user name and password cross the network "
                               "readable by anyone on the way."));
    netLabels_[2]->setText(Lang("fChannelProperties", "3006", "User agent:"));
    agentEdit_->setPlaceholderText(Lang("fChannelProperties", "3007", "the program's"));
    netLabels_[3]->setText(Lang("fChannelProperties", "3008", "Cookies:"));
    cookieEdit_->setPlaceholderText(QStringLiteral("name=value; other=value"));
    netLabels_[4]->setText(Lang("fChannelProperties", "3009", "Proxy:"));
    proxyCombo_->clear();
    proxyCombo_->addItem(Lang("fChannelProperties", "3010", "The program's proxy"));
    proxyCombo_->addItem(Lang("fChannelProperties", "3011", "No proxy"));
    proxyCombo_->addItem(Lang("fChannelProperties", "3012", "This proxy:"));
    proxyEdit_->setPlaceholderText(QStringLiteral("host:port"));
    ownIntervalCheck_->setText(
        Lang("fChannelProperties", "3013", "Its own update interval, in minutes:"));
    ignoreCacheCheck_->setText(Lang("fChannelProperties", "3014",
                                    "Always download in full (ignore the server's cache headers)"));
    resumeButton_->setText(Lang("fChannelProperties", "3017", "Resume updates"));

    // An account's channel is fetched by its service, not by this program.
    netGroup_->setVisible(!ofAccount);
    // Reset before loading, so that a load failure, or an account's channel, leaves defaults with
    // this channel's ID instead of the previous node's values.
    net_ = TChannelNet{};
    net_.ChannelID = info.ID;
    passwordKept_ = false;
    resumed_ = false;
    if (ofAccount)
        return;
    try {
        // A failed read is logged, and the boxes then show the defaults.
        net_ = LoadChannelNet(dm_.DB(), info.ID);
    } catch (const std::exception& error) {
        LogDroppedError("channel properties", error.what());
    }
    // The keyring is asked only when a user name is stored; without one, no password counts as
    // kept.
    if (!net_.UserName.empty())
        passwordKept_ = ChannelPassword(global_.HomeFolder, info.ID).has_value();
    userEdit_->setText(Q(net_.UserName));
    // The kept password is never shown; an empty box keeps it.
    passwordEdit_->clear();
    passwordEdit_->setPlaceholderText(
        passwordKept_ ? Lang("fChannelProperties", "3003", "(kept)") : QString());
    allowHttpCheck_->setChecked(net_.AllowHttpAuth);
    httpWarning_->setVisible(net_.AllowHttpAuth);
    agentEdit_->setText(Q(net_.UserAgent));
    cookieEdit_->setText(Q(net_.Cookie));
    proxyCombo_->setCurrentIndex(static_cast<int>(net_.Proxy));
    proxyEdit_->setText(Q(net_.ProxyAddress));
    proxyEdit_->setEnabled(net_.Proxy == TChannelProxy::Own);
    ownIntervalCheck_->setChecked(net_.Interval > 0);
    // Shows the channel's own interval when it has one, else the interval in force. With the
    // defaults applied to all channels and a TTL of 30, a channel without its own interval shows
    // 30, with the spin box disabled.
    ownIntervalSpin_->setValue(net_.Interval > 0 ? net_.Interval
                                                 : (global_.ApplyAllChannel ? global_.TTL
                                                                            : info.Interval));
    ownIntervalSpin_->setEnabled(net_.Interval > 0);
    ignoreCacheCheck_->setChecked(net_.IgnoreCache);
    ShowFetchStatus(info);
}

void TChannelInfoForm::ShowFetchStatus(const TNodeInfo& info) {
    QStringList lines;
    // Two reasons are told apart: a 410 answer, and any other gone state, which is reported as a
    // week of 404 answers.
    if (net_.Gone != TChannelGone::No) {
        lines << Lang("fChannelProperties", "3040", "This feed no longer exists") + QStringLiteral(": ") +
                     (net_.Gone == TChannelGone::Gone410
                          ? Lang("fChannelProperties", "3019",
                                 "the server answered 410 Gone, the feed was removed.")
                          : Lang("fChannelProperties", "3020",
                                 "the server answered 404 Not Found for a week."));
    }
    std::optional<TFetchState> state;
    if (fetchState_)
        state = fetchState_->Find(info.ID, info.Link);
    // Shown only from the second failure in a row. EffectiveInterval works out the slowed interval
    // from the channel's interval, the update settings, the channel's own interval and the failure
    // count.
    if (state && state->slowFailures > 1) {
        TChannelEntry entry;
        entry.Interval = info.Interval;
        const int minutes = EffectiveInterval(entry, UpdateSettingsOf(global_),
                                              net_.Interval, state->slowFailures);
        lines << Lang("fChannelProperties", "3015",
                      "Updates slowed down after %1 failures in a row: every %2 minutes until "
                      "one succeeds.")
                     .replace("%1", QString::number(state->slowFailures))
                     .replace("%2", QString::number(minutes));
    }
    if (state && !state->movedTo.empty())
        lines << Lang("fChannelProperties", "3016", "The feed moved permanently to %1.")
                     .replace("%1", Q(state->movedTo));
    // One line per finding; with no finding the label is hidden.
    fetchStatus_->setText(lines.join(QChar('\n')));
    fetchStatus_->setVisible(!lines.isEmpty());
    // Shown only for a gone feed. It is enabled again on each bind, because a press in an earlier
    // binding disabled it.
    resumeButton_->setVisible(net_.Gone != TChannelGone::No);
    resumeButton_->setEnabled(true);
    // A wrapped label asks for its height only once it has a width.
    fetchStatus_->setMinimumWidth(420);
    httpWarning_->setMinimumWidth(420);
    QTimer::singleShot(0, this, [this] { adjustSize(); });
}

QString TChannelInfoForm::NetProblem() const {
    const auto oneLine = [](const QLineEdit* edit) {
        // Any control character or DEL makes a box fail, for example a tab pasted into the cookie
        // box.
        for (const QChar c : edit->text())
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                return false;
        return true;
    };
    for (const auto& [edit, label] :
         {std::pair{userEdit_, netLabels_[0]}, std::pair{agentEdit_, netLabels_[2]},
          std::pair{cookieEdit_, netLabels_[3]}, std::pair{proxyEdit_, netLabels_[4]}})
        if (!oneLine(edit))
            return Lang("fChannelProperties", "3023", "%1 must be one line of text.")
                .replace("%1", label->text());
    // The proxy address is checked only when the channel's own proxy is chosen; the trimmed text
    // is refused when ChannelProxyProblem reports anything.
    if (proxyCombo_->currentIndex() == 2 &&
        !ChannelProxyProblem(S(proxyEdit_->text().trimmed())).empty())
        return Lang("fChannelProperties", "3024",
                    "Give the proxy as host:port or http://host:port (only http proxies).");
    return {};
}

void TChannelInfoForm::SaveNet(const TNodeInfo& info) {
    // Starts from the loaded values, so fields the form does not show (such as the gone mark,
    // unless resumed) are stored unchanged.
    TChannelNet net = net_;
    net.ChannelID = info.ID;
    net.UserName = S(userEdit_->text().trimmed());
    net.AllowHttpAuth = allowHttpCheck_->isChecked();
    net.UserAgent = S(agentEdit_->text().trimmed());
    net.Cookie = S(cookieEdit_->text().trimmed());
    // The index is clamped to the three entries; an empty combo's -1 becomes 0, the program's
    // proxy.
    net.Proxy = static_cast<TChannelProxy>(std::clamp(proxyCombo_->currentIndex(), 0, 2));
    // The address is kept only for the channel's own proxy, so an address left in the disabled box
    // is not stored.
    net.ProxyAddress = net.Proxy == TChannelProxy::Own ? S(proxyEdit_->text().trimmed()) : "";
    // An interval of 0 means the channel has none of its own, as FillNetGroup reads it.
    net.Interval = ownIntervalCheck_->isChecked() ? ownIntervalSpin_->value() : 0;
    net.IgnoreCache = ignoreCacheCheck_->isChecked();
    if (resumed_) {
        net.Gone = TChannelGone::No;
        // A resumed feed starts afresh: the week of 404s and the back-off are forgotten.
        if (fetchState_)
            fetchState_->RecordOutcome(info.ID, info.Link, true, false, false, 0);
    }
    // Unlike the other boxes the password is not trimmed, so leading and trailing blanks are part
    // of it.
    const std::string password = S(passwordEdit_->text());
    // An empty user name forgets any kept password. With a user name, an empty box keeps the kept
    // password, and any other text replaces it.
    if (net.UserName.empty()) {
        if (!net_.UserName.empty() || passwordKept_)
            ForgetChannelPassword(global_.HomeFolder, info.ID);
    } else if (!password.empty()) {
        try {
            const std::string warning = KeepChannelPassword(global_.HomeFolder, info.ID, password);
            // A warning from the keyring is shown, but the other settings are still stored.
            if (!warning.empty())
                ShowInfo(warning);
        } catch (const std::exception& error) {
            ShowInfo(S(Lang("fChannelProperties", "3021", "The password cannot be kept: %1")
                           .replace("%1", Q(error.what()))));
        }
    }
    // The whole connection setting is compared with the loaded one; when nothing changed and
    // nothing was resumed, no statement is queued. The password was handled above either way.
    if (net == net_ && !resumed_)
        return;
    TChannelNetStatement statement = ChannelNetStatement(net);
    dm_.Statements().QueueSQL(std::move(statement.sql), std::move(statement.values), true);
    // The stored values become the new baseline for a later comparison.
    net_ = net;
}

void TChannelInfoForm::BindNode(TTreeNode* node) {
    node_ = node;
    // The interface font is applied each time a node is bound.
    ApplyUIFontTo(this);
    // With no node or no data nothing is filled, and UpdateClick then rejects the dialog.
    if (!node_ || !node_->Data())
        return;
    const TNodeInfo& info = *node_->Data();
    static const char* const kChoices[8] = {"10 minute", "30 minute", "45 minute", "1 hour",
                                            "2 hour",    "5 hour",    "12 hour",   "1 day"};
    if (info.IsChannel) {
        setWindowTitle(Lang("fChannelProperties", "1000", "Channle Properties..."));
        labels_[0]->setText(Lang("fChannelProperties", "1010", "Title:"));
        labels_[1]->setText(Lang("fChannelProperties", "1015", "Feed URL:"));
        labels_[2]->setText(Lang("fChannelProperties", "1020", "Maximum news:"));
        findChild<QGroupBox*>("UpdateGroup")
            ->setTitle(Lang("fChannelProperties", "1030", "Update"));
        labels_[3]->setText(Lang("fChannelProperties", "1031", "TTL:"));
        labels_[4]->setText(Lang("fChannelProperties", "1032", "Last modified:"));
        labels_[5]->setText(Lang("fChannelProperties", "1033", "Next modified:"));
        notifyCheck_->setText(Lang("Notify", "1030", "Notify about new items"));
        // If the read fails the box shows checked, and UpdateClick queues a statement only if the
        // user unchecks it.
        notifyFilled_ = true;
        try {
            notifyFilled_ = ChannelNotifies(dm_.DB(), info.ID);
        } catch (const std::exception& error) {
            LogDroppedError("channel properties", error.what());
        }
        notifyCheck_->setChecked(notifyFilled_);
        fullTextCheck_->setText(Lang("FullText", "1008", "Fetch full text"));
        fullTextCheck_->setToolTip(Lang("FullText", "1009",
                                        "After each update, fetch the article of every new "
                                        "item from its web page"));
        // If the read fails the box shows unchecked.
        fullTextFilled_ = Qt::Unchecked;
        try {
            if (ChannelFetchesFullText(dm_.DB(), info.ID))
                fullTextFilled_ = Qt::Checked;
        } catch (const std::exception& error) {
            LogDroppedError("channel properties", error.what());
        }
        fullTextCheck_->setCheckState(fullTextFilled_);
        autoEnclosureCheck_->setText(
            Lang("Downloads", "1040", "Download new enclosures automatically"));
        autoEnclosureLimit_->setPrefix(Lang("Downloads", "1041", "Newest items:") + " ");
        autoEnclosureKinds_[0]->setText(Lang("Downloads", "1042", "Audio"));
        autoEnclosureKinds_[1]->setText(Lang("Downloads", "1043", "Video"));
        autoEnclosureKinds_[2]->setText(Lang("Downloads", "1044", "Other files"));
        // Reset with this channel's ID before loading, so a failed read leaves defaults instead of
        // the previous channel's values.
        autoEnclosureFilled_ = TChannelEnclosureAuto{};
        autoEnclosureFilled_.ChannelID = info.ID;
        try {
            autoEnclosureFilled_ = LoadChannelEnclosureAuto(dm_.DB(), info.ID);
        } catch (const std::exception& error) {
            LogDroppedError("channel properties", error.what());
        }
        autoEnclosureCheck_->setChecked(autoEnclosureFilled_.Enabled);
        autoEnclosureLimit_->setValue(autoEnclosureFilled_.Limit);
        autoEnclosureKinds_[0]->setChecked(autoEnclosureFilled_.Audio);
        autoEnclosureKinds_[1]->setChecked(autoEnclosureFilled_.Video);
        autoEnclosureKinds_[2]->setChecked(autoEnclosureFilled_.Other);
        // The enabling is set directly, since setChecked above emits no toggled signal when the
        // state stays the same.
        autoEnclosureLimit_->setEnabled(autoEnclosureFilled_.Enabled);
        for (QCheckBox* kind : autoEnclosureKinds_)
            kind->setEnabled(autoEnclosureFilled_.Enabled);
        intervalCombo_->clear();
        // Language keys 2000 to 2007, one for each entry of kChoices, which also gives the
        // built-in text.
        for (int i = 0; i < 8; ++i)
            intervalCombo_->addItem(
                Lang("fChannelProperties", std::to_string(2000 + i).c_str(), kChoices[i]));

        pages_->setCurrentWidget(channelPage_);
        titleEdit_->setText(Q(info.Title));
        linkEdit_->setText(Q(info.Link));
        // With the defaults applied to all channels, the shown interval and maximum are the
        // settings' TTL and MaximumItems.
        const int minutes = global_.ApplyAllChannel ? global_.TTL : info.Interval;
        const int count = global_.ApplyAllChannel ? global_.MaximumItems : info.MaxNews;
        intervalCombo_->setCurrentIndex(IntervalChoiceIndex(minutes));
        maxNewsEdit_->setText(QString::number(count));
        if (info.DownTime != 0) {
            lastModifiedLabel_->setText(DateTimeText(info.DownTime));
            // Dates count in days, so the interval in minutes is divided by 1440: 60 minutes adds
            // about 0.042. A next time already past is shown as one minute from now.
            TDateTime next = info.DownTime + minutes / 1440.0;
            if (next < Now())
                next = Now() + 1.0 / 1440.0;
            nextModifiedLabel_->setText(DateTimeText(next));
        } else {
            // A channel never downloaded shows no last time, and the next time is shown as now.
            lastModifiedLabel_->clear();
            nextModifiedLabel_->setText(DateTimeText(Now()));
        }
        QString failure = ChannelFailureText(info);
        if (const TTreeNode* account = AccountNodeOf(node_)) {
            // The service keeps the feed's address and title: the address is shown only, the
            // title changes with Rename (on the service); items come with the account's sync.
            titleEdit_->setReadOnly(true);
            linkEdit_->setReadOnly(true);
            nextModifiedLabel_->clear();
            failure = Lang("Accounts", "T1040", "A channel of the account %1: its items come "
                                                "with the account's sync.")
                          .replace("%1", Q(account->Data()->Title));
        }
        lastErrorLabel_->setText(failure);
        lastErrorLabel_->setVisible(!failure.isEmpty());
        FillNetGroup(info, AccountNodeOf(node_) != nullptr);
    } else {
        setWindowTitle(Lang("fChannelProperties", "6000", "Group Properties..."));
        labels_[6]->setText(Lang("fChannelProperties", "6010", "Group:"));
        labels_[7]->setText(Lang("fChannelProperties", "6011", "URL:"));
        pages_->setCurrentWidget(groupPage_);
        groupTitleEdit_->setText(Q(info.Title));
        groupLinkEdit_->setText(Q(info.Link));
        // A folder of an account is the service's: Rename changes it there.
        groupTitleEdit_->setReadOnly(AccountNodeOf(node_) != nullptr);
        groupLinkEdit_->setReadOnly(AccountNodeOf(node_) != nullptr);
        groupFullTextCheck_->setText(Lang("FullText", "1008", "Fetch full text"));
        groupFullTextCheck_->setToolTip(Lang("FullText", "1010",
                                             "Fetch full text for every channel in this folder"));
        // Counts how many channels of the branch fetch full text. Three channels with one fetching
        // give the partial state, and all three give the checked state.
        int on = 0;
        const std::vector<std::int64_t> channels = ChannelsBelow(node_);
        try {
            const std::unordered_set<std::int64_t> fetching = FullTextChannels(dm_.DB());
            for (std::int64_t id : channels)
                on += fetching.count(id) ? 1 : 0;
        } catch (const std::exception& error) {
            LogDroppedError("group properties", error.what());
        }
        fullTextFilled_ = on == 0                                      ? Qt::Unchecked
                          : on == static_cast<int>(channels.size()) ? Qt::Checked
                                                                      : Qt::PartiallyChecked;
        // The tri-state is allowed only when the branch is mixed, so the user can cycle back to
        // "leave each channel as it is".
        groupFullTextCheck_->setTristate(fullTextFilled_ == Qt::PartiallyChecked);
        groupFullTextCheck_->setCheckState(fullTextFilled_);
        // A folder without channels has nothing to switch, so the box is disabled.
        groupFullTextCheck_->setEnabled(!channels.empty());
    }
    updateButton_->setText(Lang("fChannelProperties", "1001", "&Update"));
}

void TChannelInfoForm::UpdateClick() {
    if (!node_ || !node_->Data()) {
        reject();
        return;
    }
    TNodeInfo& info = *node_->Data();
    // isVisibleTo is false for an account's channel, whose connection group is hidden, so its
    // fields are not checked.
    if (info.IsChannel && netGroup_->isVisibleTo(this)) {
        const QString problem = NetProblem();
        if (!problem.isEmpty()) {
            ShowInfo(S(problem));
            return;
        }
    }
    if (info.IsChannel) {
        info.Title = S(titleEdit_->text());
        info.Link = S(linkEdit_->text());
        if (!global_.ApplyAllChannel) {
            const int choice = intervalCombo_->currentIndex();
            info.Interval = IntervalChoiceMinutes(choice);
            bool number = false;
            const int count = maxNewsEdit_->text().toInt(&number);
            // A text that is not a whole number stores 500.
            info.MaxNews = number ? count : 500;
        }
        // A statement is queued only when the box differs from what BindNode read.
        if (notifyCheck_->isChecked() != notifyFilled_) {
            TChannelNotifyStatement statement =
                ChannelNotifyStatement(info.ID, notifyCheck_->isChecked());
            dm_.Statements().QueueSQL(std::move(statement.sql), std::move(statement.values), true);
        }
        if (!AccountNodeOf(node_))
            SaveNet(info);
        if (fullTextCheck_->checkState() != fullTextFilled_)
            QueueFullText(dm_, {info.ID}, fullTextCheck_->isChecked());
        TChannelEnclosureAuto chosen;
        chosen.ChannelID = info.ID;
        chosen.Enabled = autoEnclosureCheck_->isChecked();
        chosen.Limit = autoEnclosureLimit_->value();
        chosen.Audio = autoEnclosureKinds_[0]->isChecked();
        chosen.Video = autoEnclosureKinds_[1]->isChecked();
        chosen.Other = autoEnclosureKinds_[2]->isChecked();
        // When automatic download is off both before and after, a changed limit or changed kinds
        // count as no change, and nothing is stored.
        const bool sameChoice =
            chosen.Enabled == autoEnclosureFilled_.Enabled &&
            (!chosen.Enabled ||
             (chosen.Limit == autoEnclosureFilled_.Limit && chosen.Audio == autoEnclosureFilled_.Audio &&
              chosen.Video == autoEnclosureFilled_.Video && chosen.Other == autoEnclosureFilled_.Other));
        if (!sameChoice) {
            TEnclosureAutoStatement statement = ChannelEnclosureAutoStatement(chosen);
            dm_.Statements().QueueSQL(std::move(statement.sql), std::move(statement.values), true);
        }
    } else {
        const Qt::CheckState chosen = groupFullTextCheck_->checkState();
        // The partial state means "leave each channel as it is": no statement is queued. Any other
        // changed state switches every channel of the branch.
        if (chosen != fullTextFilled_ && chosen != Qt::PartiallyChecked)
            QueueFullText(dm_, ChannelsBelow(node_), chosen == Qt::Checked);
        info.Title = S(groupTitleEdit_->text());
        info.Link = S(groupLinkEdit_->text());
        info.NodeKind = TNodeKind::Group;
        node_->SetImage(1);
    }
    // The caption is refreshed from the edited info before the node's properties are stored.
    node_->Tree().RefreshCaption(node_);
    SaveNodeProperties(dm_, node_);
    accept();
}

// ---------------------------------------------------------------------------------------
// TNewsPropertyForm

TNewsPropertyForm::TNewsPropertyForm(QWidget* owner, const TNewsInformation& item)
    : QDialog(owner) {
    setObjectName("TNewsPropertyForm");
    ApplyUIFontTo(this);
    setWindowTitle(Lang("fNewsInformation", "1000", "News Information..."));
    auto* layout = new QGridLayout(this);
    // Each row points at the member that receives its box, and refers to the item's field, which
    // is read only while the constructor runs.
    struct Row {
        QLineEdit** edit;
        const char* key;
        const char* builtIn;
        const std::string& text;
    };
    // Rows 0 to 5: the link is row 2, so its Goto button goes in column 2 of that row, and the
    // buttons take row 6.
    const Row rows[] = {{&titleEdit_, "1010", "Title:", item.Title},
                        {&briefEdit_, "1011", "Brief:", item.Brief},
                        {&linkEdit_, "1012", "URL:", item.Link},
                        {&authorEdit_, "1013", "Author:", item.Author},
                        {&categoryEdit_, "1014", "Category:", item.Category},
                        {&dateEdit_, "1015", "Date:", item.Date}};
    int line = 0;
    for (const Row& row : rows) {
        auto* edit = new QLineEdit(Q(row.text), this);
        edit->setReadOnly(true);
        edit->setCursorPosition(0);
        edit->setMinimumWidth(360);
        *row.edit = edit;
        layout->addWidget(new QLabel(Lang("fNewsInformation", row.key, row.builtIn), this), line,
                          0);
        layout->addWidget(edit, line, 1);
        ++line;
    }
    layout->addWidget(GotoButton(this, linkEdit_), 2, 2);
    for (QLineEdit* edit : {titleEdit_, briefEdit_, linkEdit_})
        edit->installEventFilter(this);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(Lang("fNewsInformation", "1001", "&Close"),
                                            QDialogButtonBox::RejectRole);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(buttons, line, 0, 1, 3);
}

bool TNewsPropertyForm::eventFilter(QObject* watched, QEvent* event) {
    SelectAllOnFocus(watched, event);
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------
// TRssConfirmForm

TRssConfirmForm::TRssConfirmForm(QWidget* owner, TGlobal& global)
    : QDialog(owner), global_(global) {
    setObjectName("TRssConfirmForm");
    ApplyUIFontTo(this);
    setWindowTitle(Lang("fRssConfirm", "100", "Note"));
    auto* layout = new QGridLayout(this);
    auto* picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    layout->addWidget(picture, 0, 0, Qt::AlignTop);
    // The note's lines are one language text; "\n" in it starts a new line.
    layout->addWidget(new QLabel(Lang("fRssConfirm", "1000",
                                      "The orange button in status bar appears \\n"
                                      "when channels are detected in current web \\n"
                                      "page.\\n"
                                      "\\n"
                                      "Clicking this button displays a popupmenu of \\n"
                                      "the auto-discovered channels.")
                                     .replace(QLatin1String("\\n"), QLatin1String("\n")),
                                 this),
                      0, 1);
    dontShowAgainCheck_ =
        new QCheckBox(Lang("fRssConfirm", "1001", "Don't show this message again."), this);
    // The box is the inverse of ShowRssConfirm.
    dontShowAgainCheck_->setChecked(!global_.ShowRssConfirm);
    layout->addWidget(dontShowAgainCheck_, 1, 1);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok =
        buttons->addButton(Lang("System", "2000", "&OK"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(buttons, 2, 0, 1, 2);
}

void TRssConfirmForm::done(int result) {
    // done runs for OK, Escape and the close button alike, so the choice is stored however the
    // note is dismissed.
    global_.ShowRssConfirm = !dontShowAgainCheck_->isChecked();
    QDialog::done(result);
}

// ---------------------------------------------------------------------------------------
// TAboutForm

QString TAboutForm::ContactAddress() {
    // The subject is percent-encoded, so no text of a language file can add further fields.
    return QStringLiteral("mailto:") + QString::fromLatin1(kMakerContactAddress) +
           QStringLiteral("?subject=") +
           QString::fromLatin1(QUrl::toPercentEncoding(Lang("Message", "T2200", "suggest")));
}

TAboutForm::TAboutForm(QWidget* owner, TGlobal& global) : QDialog(owner) {
    setObjectName("TAboutForm");
    ApplyUIFontTo(this);
    setWindowTitle(Lang("About", "1001", "About..."));
    auto* layout = new QVBoxLayout(this);
    pictureLabel_ = new QLabel(this);
    pictureLabel_->setObjectName("Picture");
    const std::string picture = FindResourceFile(global.HomeFolder, "Media/About.jpg");
    if (!picture.empty()) {
        QPixmap image(Q(picture));
        if (!image.isNull())
            pictureLabel_->setPixmap(image);
    }
    // The picture is shown only when the file was found and could be read as an image.
    pictureLabel_->setVisible(pictureLabel_->pixmap().isNull() == false);
    layout->addWidget(pictureLabel_, 0, Qt::AlignHCenter);
    nameLabel_ = new QLabel(Lang("About", "1000", "Tidewire Reader"), this);
    QFont bold = nameLabel_->font();
    bold.setBold(true);
    // The name is shown bold, two points larger than the dialog's font.
    bold.setPointSize(bold.pointSize() + 2);
    nameLabel_->setFont(bold);
    layout->addWidget(nameLabel_);
    // Language texts come trimmed; the blank before the number is ours.
    versionLabel_ =
        new QLabel(Lang("About", "1010", "Version").trimmed() + " " +
                       QString::fromLatin1(kAboutVersion) + QString::fromLatin1(kAboutBuild),
                   this);
    layout->addWidget(versionLabel_);
    // Its built-in text is empty, so the label is shown only when the language file gives one.
    auto* further = new QLabel(Lang("About", "1030", ""), this);
    further->setWordWrap(true);
    further->setVisible(!further->text().isEmpty());
    layout->addWidget(further);
    // Both %1 take the home page address, as the link target and as the shown text.
    homePageLabel_ = new QLabel(QStringLiteral("<a href=\"%1\" style=\"color: blue; "
                                               "text-decoration: underline\">%1</a>")
                                    .arg(QString::fromLatin1(kMakerHomePage)),
                                this);
    homePageLabel_->setCursor(Qt::PointingHandCursor);
    connect(homePageLabel_, &QLabel::linkActivated, this,
            [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kMakerHomePage))); });
    layout->addWidget(homePageLabel_);
    // The href only marks the text as a link. The handler opens ContactAddress, parsed in strict
    // mode, instead.
    contactLabel_ = new QLabel(QStringLiteral("<a href=\"mail\" style=\"color: blue\">%1</a>")
                                   .arg(QString::fromLatin1(kMakerContactAddress)),
                               this);
    contactLabel_->setCursor(Qt::PointingHandCursor);
    connect(contactLabel_, &QLabel::linkActivated, this,
            [] { QDesktopServices::openUrl(QUrl(ContactAddress(), QUrl::StrictMode)); });
    layout->addWidget(contactLabel_);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok =
        buttons->addButton(Lang("System", "2000", "&OK"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(buttons);
}

} // namespace tw
