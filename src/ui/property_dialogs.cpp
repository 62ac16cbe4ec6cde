// The channel and group properties, the news information, the feed note and the About box.
#include "property_dialogs.h"

#include "app/global.h"
#include "app/text_helpers.h"
#include "browse/channel_tree_store.h"
#include "feed_failure_text.h"
#include "platform/date_time.h"
#include "platform/debug_log.h"
#include "platform/paths.h"
#include "qt_text.h"
#include "store/channel_notify.h"
#include "store/full_text.h"
#include "store/data_module.h"
#include "ui_fonts.h"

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
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace tw {

namespace {

// "2026-12-13 09:30:00" in local time.
QString DateTimeText(TDateTime value) {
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
    const QUrl url = QUrl::fromUserInput(trimmed);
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
    QObject::connect(button, &QPushButton::clicked, parent,
                     [edit] { OpenWithShell(edit->text()); });
    return button;
}


// The channels in a folder's branch, sub-folders included.
std::vector<std::int64_t> ChannelsBelow(const TTreeNode* node) {
    std::vector<std::int64_t> channels;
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
        TFullTextStatement statement = ChannelFullTextStatement(id, on);
        dm.Statements().QueueSQL(std::move(statement.sql), std::move(statement.values), true);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// TChannelInfoForm

TChannelInfoForm::TChannelInfoForm(QWidget* owner, TDataModule& dm, TGlobal& global)
    : QDialog(owner), dm_(dm), global_(global) {
    // The object name keeps the form's own spelling.
    setObjectName("TChannleInfoForm");
    auto* layout = new QVBoxLayout(this);
    pages_ = new QStackedWidget(this);
    layout->addWidget(pages_);

    channelPage_ = new QWidget(pages_);
    auto* channelLayout = new QGridLayout(channelPage_);
    for (QLabel*& label : labels_)
        label = new QLabel(channelPage_);
    titleEdit_ = new QLineEdit(channelPage_);
    titleEdit_->setObjectName("EdtTitle");
    linkEdit_ = new QLineEdit(channelPage_);
    linkEdit_->setObjectName("EdtURL");
    maxNewsEdit_ = new QLineEdit(channelPage_);
    maxNewsEdit_->setObjectName("EdtCount");
    // Digits and the point only; Enter still reaches the default button.
    maxNewsEdit_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9.]*")), maxNewsEdit_));
    intervalCombo_ = new QComboBox(channelPage_);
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
    lastErrorLabel_->hide();
    updateLayout->addWidget(lastErrorLabel_, 3, 0, 1, 2);
    channelLayout->addWidget(update, 3, 0, 1, 3);
    notifyCheck_ = new QCheckBox(channelPage_);
    notifyCheck_->setObjectName("notifyCheck");
    channelLayout->addWidget(notifyCheck_, 4, 0, 1, 3);
    fullTextCheck_ = new QCheckBox(channelPage_);
    fullTextCheck_->setObjectName("fullTextCheck");
    channelLayout->addWidget(fullTextCheck_, 5, 0, 1, 3);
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

    auto* buttons = new QDialogButtonBox(this);
    updateButton_ = buttons->addButton(QStringLiteral("&Update"), QDialogButtonBox::AcceptRole);
    updateButton_->setDefault(true);
    QPushButton* cancel =
        buttons->addButton(Lang("System", "2001", "&Cancel"), QDialogButtonBox::RejectRole);
    connect(updateButton_, &QPushButton::clicked, this, &TChannelInfoForm::UpdateClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);

    for (QLineEdit* edit : {titleEdit_, linkEdit_})
        edit->installEventFilter(this);
    if (global_.ApplyAllChannel) {
        maxNewsEdit_->setEnabled(false);
        intervalCombo_->setEnabled(false);
    }
}

bool TChannelInfoForm::eventFilter(QObject* watched, QEvent* event) {
    SelectAllOnFocus(watched, event);
    return QDialog::eventFilter(watched, event);
}

void TChannelInfoForm::BindNode(TTreeNode* node) {
    node_ = node;
    ApplyUIFontTo(this);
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
        fullTextFilled_ = Qt::Unchecked;
        try {
            if (ChannelFetchesFullText(dm_.DB(), info.ID))
                fullTextFilled_ = Qt::Checked;
        } catch (const std::exception& error) {
            LogDroppedError("channel properties", error.what());
        }
        fullTextCheck_->setCheckState(fullTextFilled_);
        intervalCombo_->clear();
        for (int i = 0; i < 8; ++i)
            intervalCombo_->addItem(
                Lang("fChannelProperties", std::to_string(2000 + i).c_str(), kChoices[i]));

        pages_->setCurrentWidget(channelPage_);
        titleEdit_->setText(Q(info.Title));
        linkEdit_->setText(Q(info.Link));
        const int minutes = global_.ApplyAllChannel ? global_.TTL : info.Interval;
        const int count = global_.ApplyAllChannel ? global_.MaximumItems : info.MaxNews;
        intervalCombo_->setCurrentIndex(IntervalChoiceIndex(minutes));
        maxNewsEdit_->setText(QString::number(count));
        if (info.DownTime != 0) {
            lastModifiedLabel_->setText(DateTimeText(info.DownTime));
            TDateTime next = info.DownTime + minutes / 1440.0;
            if (next < Now())
                next = Now() + 1.0 / 1440.0;
            nextModifiedLabel_->setText(DateTimeText(next));
        } else {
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
        groupFullTextCheck_->setTristate(fullTextFilled_ == Qt::PartiallyChecked);
        groupFullTextCheck_->setCheckState(fullTextFilled_);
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
    if (info.IsChannel) {
        info.Title = S(titleEdit_->text());
        info.Link = S(linkEdit_->text());
        if (!global_.ApplyAllChannel) {
            const int choice = intervalCombo_->currentIndex();
            info.Interval = IntervalChoiceMinutes(choice);
            bool number = false;
            const int count = maxNewsEdit_->text().toInt(&number);
            info.MaxNews = number ? count : 500;
        }
        if (notifyCheck_->isChecked() != notifyFilled_) {
            TChannelNotifyStatement statement =
                ChannelNotifyStatement(info.ID, notifyCheck_->isChecked());
            dm_.Statements().QueueSQL(std::move(statement.sql), std::move(statement.values), true);
        }
        if (fullTextCheck_->checkState() != fullTextFilled_)
            QueueFullText(dm_, {info.ID}, fullTextCheck_->isChecked());
    } else {
        const Qt::CheckState chosen = groupFullTextCheck_->checkState();
        if (chosen != fullTextFilled_ && chosen != Qt::PartiallyChecked)
            QueueFullText(dm_, ChannelsBelow(node_), chosen == Qt::Checked);
        info.Title = S(groupTitleEdit_->text());
        info.Link = S(groupLinkEdit_->text());
        info.NodeKind = TNodeKind::Group;
        node_->SetImage(1);
    }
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
    struct Row {
        QLineEdit** edit;
        const char* key;
        const char* builtIn;
        const std::string& text;
    };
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
    pictureLabel_->setVisible(pictureLabel_->pixmap().isNull() == false);
    layout->addWidget(pictureLabel_, 0, Qt::AlignHCenter);
    nameLabel_ = new QLabel(Lang("About", "1000", "Tidewire Reader"), this);
    QFont bold = nameLabel_->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    nameLabel_->setFont(bold);
    layout->addWidget(nameLabel_);
    // Language texts come trimmed; the blank before the number is ours.
    versionLabel_ =
        new QLabel(Lang("About", "1010", "Version").trimmed() + " " +
                       QString::fromLatin1(kAboutVersion) + QString::fromLatin1(kAboutBuild),
                   this);
    layout->addWidget(versionLabel_);
    auto* further = new QLabel(Lang("About", "1030", ""), this);
    further->setWordWrap(true);
    further->setVisible(!further->text().isEmpty());
    layout->addWidget(further);
    homePageLabel_ = new QLabel(QStringLiteral("<a href=\"%1\" style=\"color: blue; "
                                               "text-decoration: underline\">%1</a>")
                                    .arg(QString::fromLatin1(kMakerHomePage)),
                                this);
    homePageLabel_->setCursor(Qt::PointingHandCursor);
    connect(homePageLabel_, &QLabel::linkActivated, this,
            [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kMakerHomePage))); });
    layout->addWidget(homePageLabel_);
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
