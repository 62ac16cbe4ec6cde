// The channel and group properties, the news information, the feed note and the About box.
#include "property_dialogs.h"

#include "app/global.h"
#include "app/lang_text.h"
#include "browse/channel_tree_store.h"
#include "platform/date_time.h"
#include "platform/paths.h"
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

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}
QString L(const char* section, const char* key, const char* builtIn) {
    return Q(LangText(section, key, builtIn));
}

// "2026-12-13 09:30:00" in local time.
QString DateTimeText(TDateTime value) {
    const DateTimeFields fields = DecodeDateTime(value);
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", fields.year, fields.month, fields.day,
                             fields.hour, fields.minute, fields.second);
}

void OpenWithShell(const QString& address) {
    const QString trimmed = address.trimmed();
    if (!trimmed.isEmpty())
        QDesktopServices::openUrl(QUrl::fromUserInput(trimmed));
}

// Selects the whole text of a line box when it gets the focus.
void SelectAllOnFocus(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::FocusIn)
        return;
    if (auto* edit = qobject_cast<QLineEdit*>(watched))
        QTimer::singleShot(0, edit, [edit] { edit->selectAll(); });
}

QPushButton* GotoButton(QWidget* parent, QLineEdit* edit) {
    auto* button = new QPushButton(QStringLiteral("Goto www."), parent);
    QObject::connect(button, &QPushButton::clicked, parent,
                     [edit] { OpenWithShell(edit->text()); });
    return button;
}

} // namespace

int IntervalChoiceIndex(int minutes) {
    for (int i = 0; i < 8; ++i) {
        if (kIntervalChoices[i] == minutes)
            return i;
    }
    return 3;
}

// ---------------------------------------------------------------------------------------
// TChannleInfoForm

TChannleInfoForm::TChannleInfoForm(QWidget* owner, TDM& dm, TGlobal& global)
    : QDialog(owner), dm_(dm), global_(global) {
    setObjectName("TChannleInfoForm");
    auto* layout = new QVBoxLayout(this);
    Pages = new QStackedWidget(this);
    layout->addWidget(Pages);

    ChannelPage = new QWidget(Pages);
    auto* channelLayout = new QGridLayout(ChannelPage);
    for (QLabel*& label : labels_)
        label = new QLabel(ChannelPage);
    EdtTitle = new QLineEdit(ChannelPage);
    EdtTitle->setObjectName("EdtTitle");
    EdtURL = new QLineEdit(ChannelPage);
    EdtURL->setObjectName("EdtURL");
    EdtCount = new QLineEdit(ChannelPage);
    EdtCount->setObjectName("EdtCount");
    // Digits and the point only; Enter still reaches the default button.
    EdtCount->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), EdtCount));
    ComboBox1 = new QComboBox(ChannelPage);
    ComboBox1->setObjectName("ComboBox1");
    Lable8 = new QLabel(ChannelPage);
    Lable8->setObjectName("Lable8");
    Lable9 = new QLabel(ChannelPage);
    Lable9->setObjectName("Lable9");
    channelLayout->addWidget(labels_[0], 0, 0);
    channelLayout->addWidget(EdtTitle, 0, 1, 1, 2);
    channelLayout->addWidget(labels_[1], 1, 0);
    channelLayout->addWidget(EdtURL, 1, 1);
    channelLayout->addWidget(GotoButton(ChannelPage, EdtURL), 1, 2);
    channelLayout->addWidget(labels_[2], 2, 0);
    channelLayout->addWidget(EdtCount, 2, 1, 1, 2);
    auto* update = new QGroupBox(ChannelPage);
    update->setObjectName("UpdateGroup");
    auto* updateLayout = new QGridLayout(update);
    updateLayout->addWidget(labels_[3], 0, 0);
    updateLayout->addWidget(ComboBox1, 0, 1);
    updateLayout->addWidget(labels_[4], 1, 0);
    updateLayout->addWidget(Lable8, 1, 1);
    updateLayout->addWidget(labels_[5], 2, 0);
    updateLayout->addWidget(Lable9, 2, 1);
    channelLayout->addWidget(update, 3, 0, 1, 3);
    Pages->addWidget(ChannelPage);

    GroupPage = new QWidget(Pages);
    auto* groupLayout = new QGridLayout(GroupPage);
    Edit1 = new QLineEdit(GroupPage);
    Edit1->setObjectName("Edit1");
    Edit2 = new QLineEdit(GroupPage);
    Edit2->setObjectName("Edit2");
    labels_[6] = new QLabel(GroupPage);
    labels_[7] = new QLabel(GroupPage);
    groupLayout->addWidget(labels_[6], 0, 0);
    groupLayout->addWidget(Edit1, 0, 1, 1, 2);
    groupLayout->addWidget(labels_[7], 1, 0);
    groupLayout->addWidget(Edit2, 1, 1);
    groupLayout->addWidget(GotoButton(GroupPage, Edit2), 1, 2);
    groupLayout->setRowStretch(2, 1);
    Pages->addWidget(GroupPage);

    auto* buttons = new QDialogButtonBox(this);
    btnOk = buttons->addButton(QStringLiteral("&Update"), QDialogButtonBox::AcceptRole);
    btnOk->setDefault(true);
    QPushButton* cancel =
        buttons->addButton(L("System", "2001", "&Cancel"), QDialogButtonBox::RejectRole);
    connect(btnOk, &QPushButton::clicked, this, &TChannleInfoForm::btnOkClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);

    for (QLineEdit* edit : {EdtTitle, EdtURL})
        edit->installEventFilter(this);
    if (global_.ApplyAllChannel) {
        EdtCount->setEnabled(false);
        ComboBox1->setEnabled(false);
    }
}

bool TChannleInfoForm::eventFilter(QObject* watched, QEvent* event) {
    SelectAllOnFocus(watched, event);
    return QDialog::eventFilter(watched, event);
}

void TChannleInfoForm::BindNode(TTreeNode* node) {
    node_ = node;
    ApplyUIFontTo(this);
    if (!node_ || !node_->Data())
        return;
    const TNodeInfo& info = *node_->Data();
    static const char* const kChoices[8] = {"10 minute", "30 minute", "45 minute", "1 hour",
                                            "2 hour",    "5 hour",    "12 hour",   "1 day"};
    if (info.IsChannel) {
        setWindowTitle(L("fChannelProperties", "1000", "Channle Properties..."));
        labels_[0]->setText(L("fChannelProperties", "1010", "Title:"));
        labels_[1]->setText(L("fChannelProperties", "1015", "Feed URL:"));
        labels_[2]->setText(L("fChannelProperties", "1020", "Maximum news:"));
        findChild<QGroupBox*>("UpdateGroup")->setTitle(L("fChannelProperties", "1030", "Update"));
        labels_[3]->setText(L("fChannelProperties", "1031", "TTL:"));
        labels_[4]->setText(L("fChannelProperties", "1032", "Last modified:"));
        labels_[5]->setText(L("fChannelProperties", "1033", "Next modified:"));
        ComboBox1->clear();
        for (int i = 0; i < 8; ++i)
            ComboBox1->addItem(
                L("fChannelProperties", std::to_string(2000 + i).c_str(), kChoices[i]));

        Pages->setCurrentWidget(ChannelPage);
        EdtTitle->setText(Q(info.Title));
        EdtURL->setText(Q(info.Link));
        const int minutes = global_.ApplyAllChannel ? global_.TTL : info.Interval;
        const int count = global_.ApplyAllChannel ? global_.MaximumItmes : info.MaxNews;
        ComboBox1->setCurrentIndex(IntervalChoiceIndex(minutes));
        EdtCount->setText(QString::number(count));
        if (info.DownTime != 0) {
            Lable8->setText(DateTimeText(info.DownTime));
            TDateTime next = info.DownTime + minutes / 1440.0;
            if (next < Now())
                next = Now() + 1.0 / 1440.0;
            Lable9->setText(DateTimeText(next));
        } else {
            Lable8->clear();
            Lable9->setText(DateTimeText(Now()));
        }
    } else {
        setWindowTitle(L("fChannelProperties", "6000", "Group Properties..."));
        labels_[6]->setText(L("fChannelProperties", "6010", "Group:"));
        labels_[7]->setText(L("fChannelProperties", "6011", "URL:"));
        Pages->setCurrentWidget(GroupPage);
        Edit1->setText(Q(info.Title));
        Edit2->setText(Q(info.Link));
    }
    btnOk->setText(L("fChannelProperties", "1001", "&Update"));
}

void TChannleInfoForm::btnOkClick() {
    if (!node_ || !node_->Data()) {
        reject();
        return;
    }
    TNodeInfo& info = *node_->Data();
    if (info.IsChannel) {
        info.Title = EdtTitle->text().toStdString();
        info.Link = EdtURL->text().toStdString();
        if (!global_.ApplyAllChannel) {
            const int choice = ComboBox1->currentIndex();
            info.Interval = choice >= 0 && choice < 8 ? kIntervalChoices[choice] : 60;
            bool number = false;
            const int count = EdtCount->text().toInt(&number);
            info.MaxNews = number ? count : 500;
        }
    } else {
        info.Title = Edit1->text().toStdString();
        info.Link = Edit2->text().toStdString();
        info.NodeKind = nkGroup;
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
    setWindowTitle(L("fNewsInformation", "1000", "News Information..."));
    auto* layout = new QGridLayout(this);
    struct Row {
        QLineEdit** edit;
        const char* key;
        const char* builtIn;
        const std::string& text;
    };
    const Row rows[] = {{&EdtTitle, "1010", "Title:", item.Title},
                        {&EdtBrief, "1011", "Brief:", item.Brief},
                        {&EdtURL, "1012", "URL:", item.Link},
                        {&EdtAuthor, "1013", "Author:", item.Author},
                        {&EdtCategory, "1014", "Category:", item.Category},
                        {&EdtDate, "1015", "Date:", item.Date}};
    int line = 0;
    for (const Row& row : rows) {
        auto* edit = new QLineEdit(Q(row.text), this);
        edit->setReadOnly(true);
        edit->setCursorPosition(0);
        edit->setMinimumWidth(360);
        *row.edit = edit;
        layout->addWidget(new QLabel(L("fNewsInformation", row.key, row.builtIn), this), line, 0);
        layout->addWidget(edit, line, 1);
        ++line;
    }
    layout->addWidget(GotoButton(this, EdtURL), 2, 2);
    for (QLineEdit* edit : {EdtTitle, EdtBrief, EdtURL})
        edit->installEventFilter(this);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close =
        buttons->addButton(L("fNewsInformation", "1001", "&Close"), QDialogButtonBox::RejectRole);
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
    setWindowTitle(QStringLiteral("Note"));
    auto* layout = new QGridLayout(this);
    auto* picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    layout->addWidget(picture, 0, 0, Qt::AlignTop);
    layout->addWidget(new QLabel(QStringLiteral("The orange button in status bar appears \n"
                                                "when channels are detected in current web \n"
                                                "page.\n"
                                                "\n"
                                                "Clicking this button displays a popupmenu of \n"
                                                "the auto-discovered channels."),
                                 this),
                      0, 1);
    CheckBox1 = new QCheckBox(QStringLiteral("Don't show this message again."), this);
    CheckBox1->setChecked(!global_.ShowRssConfirm);
    layout->addWidget(CheckBox1, 1, 1);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(buttons, 2, 0, 1, 2);
}

void TRssConfirmForm::done(int result) {
    global_.ShowRssConfirm = !CheckBox1->isChecked();
    QDialog::done(result);
}

// ---------------------------------------------------------------------------------------
// TAboutForm

QString TAboutForm::ContactAddress() {
    // The subject is percent-encoded, so no text of a language file can add further fields.
    return QStringLiteral("mailto:") + QString::fromLatin1(kMakerContactAddress) +
           QStringLiteral("?subject=") +
           QString::fromLatin1(QUrl::toPercentEncoding(L("Message", "T2200", "suggest")));
}

TAboutForm::TAboutForm(QWidget* owner, TGlobal& global) : QDialog(owner) {
    setObjectName("TAboutForm");
    ApplyUIFontTo(this);
    setWindowTitle(L("About", "1001", "About..."));
    auto* layout = new QVBoxLayout(this);
    Picture = new QLabel(this);
    Picture->setObjectName("Picture");
    const std::string picture = FindResourceFile(global.HomeFolder, "Media/About.jpg");
    if (!picture.empty()) {
        QPixmap image(Q(picture));
        if (!image.isNull())
            Picture->setPixmap(image);
    }
    Picture->setVisible(Picture->pixmap().isNull() == false);
    layout->addWidget(Picture, 0, Qt::AlignHCenter);
    NameLabel = new QLabel(L("About", "1000", "Tidewire Reader"), this);
    QFont bold = NameLabel->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    NameLabel->setFont(bold);
    layout->addWidget(NameLabel);
    // Language texts come trimmed; the blank before the number is ours.
    VersionLabel =
        new QLabel(L("About", "1010", "Version").trimmed() + " " +
                       QString::fromLatin1(kAboutVersion) + QString::fromLatin1(kAboutBuild),
                   this);
    layout->addWidget(VersionLabel);
    auto* further = new QLabel(L("About", "1030", ""), this);
    further->setWordWrap(true);
    further->setVisible(!further->text().isEmpty());
    layout->addWidget(further);
    HomePageLabel = new QLabel(QStringLiteral("<a href=\"%1\" style=\"color: blue; "
                                              "text-decoration: underline\">%1</a>")
                                   .arg(QString::fromLatin1(kMakerHomePage)),
                               this);
    HomePageLabel->setCursor(Qt::PointingHandCursor);
    connect(HomePageLabel, &QLabel::linkActivated, this,
            [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kMakerHomePage))); });
    layout->addWidget(HomePageLabel);
    ContactLabel = new QLabel(QStringLiteral("<a href=\"mail\" style=\"color: blue\">%1</a>")
                                  .arg(QString::fromLatin1(kMakerContactAddress)),
                              this);
    ContactLabel->setCursor(Qt::PointingHandCursor);
    connect(ContactLabel, &QLabel::linkActivated, this,
            [] { QDesktopServices::openUrl(QUrl(ContactAddress(), QUrl::StrictMode)); });
    layout->addWidget(ContactLabel);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(L("System", "2000", "&OK"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(buttons);
}

} // namespace tw
