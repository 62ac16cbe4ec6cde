// The cleanup wizard's two pages, its counting thread, the deletion and the compression, and
// the window's command that recounts afterwards.
#include "cleanup_form.h"

#include "app/message_box.h"
#include "browse/channel_tree_store.h"
#include "options_form.h"
#include "platform/debug_log.h"
#include "progress_form.h"
#include "qt_text.h"
#include "selection_controller.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "ui_fonts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>
#include <memory>

namespace tw {

namespace {

// The section name under which every text of the wizard is looked up.
const char* const kSection = "fNewsCleanup";

QString CountText(const char* key, const char* builtIn, std::int64_t count) {
    // Every "%d" is replaced: "%d news items will cleanup" with 42 becomes "42 news items will
    // cleanup".
    QString text = Lang(kSection, key, builtIn);
    text.replace(QStringLiteral("%d"), QString::number(count));
    return text;
}

} // namespace

TCleanupForm::TCleanupForm(QWidget* owner, TDataModule& dm) : QDialog(owner), dm_(dm) {
    setObjectName(QStringLiteral("fNewsCleanup"));
    setWindowTitle(Lang(kSection, "1000", "Cleanup..."));
    ApplyUIFontTo(this);
    pages_ = new QStackedWidget(this);

    // Page 1: what goes.
    auto* first = new QWidget(pages_);
    first->setObjectName(QStringLiteral("TabSheet1"));
    auto* olderLabel = new QLabel(Lang(kSection, "1010", "Clean up news items older than"), first);
    ageCombo_ = new QComboBox(first);
    ageCombo_->setObjectName(QStringLiteral("ComboBox1"));
    // The rows must stay in the order of TCleanupAge, since Options() casts the combo's index
    // straight to that type.
    const char* ages[][2] = {{"1015", "All"},
                             {"1016", "1 week"},
                             {"1017", "2 week"},
                             {"1018", "1 month"},
                             {"1019", "3 month"}};
    for (const auto& age : ages)
        ageCombo_->addItem(Lang(kSection, age[0], age[1]));
    ageCombo_->setCurrentIndex(static_cast<int>(TCleanupAge::OneWeek));
    unreadCheck_ = new QCheckBox(Lang(kSection, "1011", "Include &unread news items"), first);
    unreadCheck_->setObjectName(QStringLiteral("CheckBox1"));
    // Unread news are kept unless the user asks: a cleanup must not take what was never read.
    unreadCheck_->setChecked(false);
    labelledCheck_ = new QCheckBox(Lang(kSection, "1012", "Include &labelled news items"), first);
    labelledCheck_->setObjectName(QStringLiteral("CheckBox2"));
    compressCheck_ = new QCheckBox(Lang(kSection, "1013", "&Compress data file"), first);
    compressCheck_->setObjectName(QStringLiteral("CheckBox3"));
    marquee_ = new QProgressBar(first);
    marquee_->setObjectName(QStringLiteral("ProgressBar1"));
    // Each timer tick adds 5 and wraps to 0 at the maximum, so one sweep of 300 takes 60 ticks,
    // about 1.8 seconds at 30 ms.
    marquee_->setRange(0, 300);
    marquee_->setTextVisible(false);
    countingLabel_ =
        new QLabel(Lang(kSection, "1020", "Calculating can delete news items...."), first);
    countingLabel_->setObjectName(QStringLiteral("Label4"));
    marquee_->hide();
    countingLabel_->hide();
    marqueeTimer_ = new QTimer(this);
    marqueeTimer_->setInterval(30);
    connect(marqueeTimer_, &QTimer::timeout, this, [this] {
        const int next = marquee_->value() + 5;
        marquee_->setValue(next >= marquee_->maximum() ? 0 : next);
    });
    nextButton_ = new QPushButton(Lang("System", "2003", "&Next>"), first);
    nextButton_->setObjectName(QStringLiteral("butNext"));
    nextButton_->setDefault(true);
    cancel1Button_ = new QPushButton(Lang("System", "2001", "&Cancel"), first);
    cancel1Button_->setObjectName(QStringLiteral("btnCancel1"));
    connect(nextButton_, &QPushButton::clicked, this, &TCleanupForm::NextClicked);
    connect(cancel1Button_, &QPushButton::clicked, this, &TCleanupForm::reject);
    auto* ageRow = new QHBoxLayout;
    ageRow->addWidget(olderLabel);
    ageRow->addWidget(ageCombo_);
    ageRow->addStretch(1);
    auto* firstButtons = new QHBoxLayout;
    firstButtons->addStretch(1);
    firstButtons->addWidget(nextButton_);
    firstButtons->addWidget(cancel1Button_);
    auto* firstLayout = new QVBoxLayout(first);
    firstLayout->addLayout(ageRow);
    firstLayout->addWidget(unreadCheck_);
    firstLayout->addWidget(labelledCheck_);
    firstLayout->addWidget(compressCheck_);
    firstLayout->addStretch(1);
    firstLayout->addWidget(countingLabel_);
    firstLayout->addWidget(marquee_);
    firstLayout->addLayout(firstButtons);

    // Page 2: the count, the deletion and its result.
    auto* second = new QWidget(pages_);
    second->setObjectName(QStringLiteral("TabSheet2"));
    statusLabel_ = new QLabel(second);
    statusLabel_->setObjectName(QStringLiteral("Label6"));
    statusLabel_->setWordWrap(true);
    countLabel_ = new QLabel(second);
    countLabel_->setObjectName(QStringLiteral("Label3"));
    countLabel_->setWordWrap(true);
    deleteBar_ = new QProgressBar(second);
    deleteBar_->setObjectName(QStringLiteral("ProgressBar2"));
    backButton_ = new QPushButton(Lang("System", "2004", "<&Back"), second);
    backButton_->setObjectName(QStringLiteral("btnPrior"));
    finishButton_ = new QPushButton(Lang("System", "2005", "&Finish"), second);
    finishButton_->setObjectName(QStringLiteral("butFinish"));
    finishButton_->setDefault(true);
    cancel2Button_ = new QPushButton(Lang("System", "2001", "&Cancel"), second);
    cancel2Button_->setObjectName(QStringLiteral("BtnCancel2"));
    // Back returns to the options page and enables Next again, which NextClicked had switched off.
    connect(backButton_, &QPushButton::clicked, this, [this] {
        pages_->setCurrentIndex(0);
        nextButton_->setEnabled(true);
    });
    connect(finishButton_, &QPushButton::clicked, this, &TCleanupForm::FinishClicked);
    connect(cancel2Button_, &QPushButton::clicked, this, &TCleanupForm::reject);
    auto* secondButtons = new QHBoxLayout;
    secondButtons->addStretch(1);
    secondButtons->addWidget(backButton_);
    secondButtons->addWidget(finishButton_);
    secondButtons->addWidget(cancel2Button_);
    auto* secondLayout = new QVBoxLayout(second);
    secondLayout->addWidget(statusLabel_);
    secondLayout->addWidget(countLabel_);
    secondLayout->addStretch(1);
    secondLayout->addWidget(deleteBar_);
    secondLayout->addLayout(secondButtons);

    pages_->addWidget(first);
    pages_->addWidget(second);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    resize(440, 260);
}

TCleanupForm::~TCleanupForm() {
    // A std::thread still joinable at destruction would terminate the program, so the counting
    // thread is awaited here.
    if (counter_.joinable())
        counter_.join();
}

TCleanupOptions TCleanupForm::Options() const {
    TCleanupOptions options;
    // The compress box is not part of the options; FinishClicked reads it itself.
    options.olderThanDays = CleanupAgeDays(static_cast<TCleanupAge>(ageCombo_->currentIndex()));
    options.includeUnread = unreadCheck_->isChecked();
    options.includeLabelled = labelledCheck_->isChecked();
    return options;
}

void TCleanupForm::NextClicked() {
    // Choosing labelled items asks for confirmation first; a No leaves the wizard on the options
    // page with nothing started.
    if (labelledCheck_->isChecked() &&
        !AskYesNo(LangText(kSection, "T1000",
                           "Are you sure you want to clean up labelled itmes as well?")))
        return;
    // Assigning to a joinable std::thread would terminate, so a count from an earlier Next is
    // awaited before a new one starts.
    if (counter_.joinable())
        counter_.join();
    nextButton_->setEnabled(false);
    marquee_->setValue(0);
    marquee_->show();
    countingLabel_->show();
    marqueeTimer_->start();
    // The count reads on a connection of its own, so the shared one stays the UI thread's.
    std::unique_ptr<TliteDB> reader = dm_.DB().Clone();
    // The options are copied by value so the thread never reads the widgets.
    const TCleanupOptions options = Options();
    counter_ = std::thread([this, options, reader = std::move(reader)]() mutable {
        std::int64_t count = 0;
        bool failed = false;
        try {
            count = CountCleanupNews(*reader, options);
        } catch (const std::exception&) {
            LogDroppedError("cleanup", "counting the items to delete failed");
            failed = true;
        }
        // The thread closes its connection before handing the result back; the queued call makes
        // ShowCountPage run on the UI thread.
        reader.reset();
        QMetaObject::invokeMethod(
            this, [this, count, failed] { ShowCountPage(count, failed); }, Qt::QueuedConnection);
    });
}

void TCleanupForm::ShowCountPage(std::int64_t count, bool failed) {
    if (failed)
        return; // the marquee keeps running, Next stays off: only Cancel remains
    marqueeTimer_->stop();
    marquee_->hide();
    countingLabel_->hide();
    // done_ is reset so a recount after Back does not count as a finished cleanup.
    count_ = count;
    done_ = false;
    // With nothing to delete the button keeps the Finish caption and FinishClicked just closes the
    // dialog.
    if (count > 0) {
        finishButton_->setText(Lang(kSection, "2000", "&Cleanup"));
        statusLabel_->setText(
            Lang(kSection, "2001", "Click [Cleanup] button to start cleaning up"));
    } else {
        finishButton_->setText(Lang("System", "2005", "&Finish"));
        statusLabel_->setText(Lang(kSection, "2004", "No items need cleanup"));
    }
    countLabel_->setText(CountText("2010", "%d news items will cleanup", count));
    deleteBar_->setValue(0);
    pages_->setCurrentIndex(1);
    emit counted();
}

void TCleanupForm::FinishClicked() {
    // No items, or a cleanup already finished: Finish just closes with accept.
    if (count_ <= 0 || done_) {
        accept();
        return;
    }
    backButton_->setEnabled(false);
    finishButton_->setEnabled(false);
    statusLabel_->setText(Lang(kSection, "2002", "Cleanuping......"));
    deleting_ = true;
    cancelDeleting_ = false;
    // The SQL worker waits while the shared connection deletes; update workers only read.
    TStatementSink& sink = dm_.Statements();
    const bool wasRunning = sink.PauseSqlWorker();
    TCleanupResult result;
    QString failure;
    try {
        // The progress callback pumps events so Cancel can reach reject(), which sets
        // cancelDeleting_; returning false asks the cleanup to stop.
        result = RunNewsCleanup(dm_.DB(), Options(), [this](int done, int total) {
            deleteBar_->setMaximum(total);
            deleteBar_->setValue(done);
            QCoreApplication::processEvents();
            return !cancelDeleting_;
        });
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    deleting_ = false;
    backButton_->setEnabled(true);
    finishButton_->setEnabled(true);
    // The SQL worker is restarted only if it was running before the pause, on failure as on
    // success.
    if (!failure.isEmpty() || result.cancelled) {
        if (wasRunning)
            sink.StartSqlWorker();
        // Nothing was deleted: the transaction rolled back.
        statusLabel_->setText(
            failure.isEmpty()
                ? Lang(kSection, "2022", "Cleanup cancelled, nothing was deleted")
                : WithReason(Lang(kSection, "2023", "Cleanup failed, nothing was deleted:"),
                             failure));
        deleteBar_->setValue(0);
        return;
    }
    done_ = true;
    finishButton_->setText(Lang("System", "2005", "&Finish"));
    statusLabel_->setText(Lang(kSection, "2003", "Cleanup finished successfully"));
    countLabel_->setText(CountText("2011", "%d news items after cleanup", result.remaining));
    // Compression runs before the SQL worker is restarted.
    if (compressCheck_->isChecked())
        Compress();
    if (wasRunning)
        sink.StartSqlWorker();
}

void TCleanupForm::Compress() {
    // All three buttons go off; reject() reads a disabled Finish on page 2 as "compressing" and
    // ignores Cancel.
    finishButton_->setEnabled(false);
    backButton_->setEnabled(false);
    cancel2Button_->setEnabled(false);
    ProgressOpen(this, 0, kProgressAnimateDeleteFile, false,
                 Lang(kSection, "2020", "Compressing data file..."));
    // Compacting takes a while on a large store: it runs on a connection of its own while
    // this thread keeps the windows painted.
    std::unique_ptr<TliteDB> writer = dm_.DB().Clone();
    std::atomic<bool> finished{false};
    std::int64_t freed = 0;
    std::string failure;
    // The worker captures these locals by reference; worker.join() below runs before they leave
    // scope.
    std::thread worker([&] {
        try {
            freed = CompactStore(*writer);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        writer.reset();
        finished = true;
    });
    // A local event loop keeps the windows painted; a 20 ms timer polls the atomic flag and quits
    // the loop once the worker has finished.
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (finished)
            loop.quit();
    });
    poll.start(20);
    loop.exec();
    worker.join();
    ProgressClose();
    freed_ = freed;
    // "%s" becomes the freed size as the locale formats it; a failure shows the reason instead.
    QString text = failure.empty()
                       ? Lang(kSection, "2021", "Data file compressed, %s freed")
                             .replace(QStringLiteral("%s"), QLocale().formattedDataSize(freed))
                       : WithReason(Lang(kSection, "2024", "The data file was not compressed:"),
                                    QString::fromStdString(failure));
    statusLabel_->setText(statusLabel_->text() + QLatin1Char('\n') + text);
    finishButton_->setEnabled(true);
    backButton_->setEnabled(true);
    cancel2Button_->setEnabled(true);
}

// Cancel has three cases: during deletion it only asks for a stop, while compressing it does
// nothing, otherwise it closes the dialog.
void TCleanupForm::reject() {
    if (deleting_) {
        // Cancel while deleting: the transaction is rolled back after the current channel.
        cancelDeleting_ = true;
        return;
    }
    if (!finishButton_->isEnabled() && pages_->currentIndex() == 1)
        return; // compressing
    // Leaving from the options page clears done_, so the caller does not recount.
    if (pages_->currentIndex() == 0)
        done_ = false;
    QDialog::reject();
}

void CleanupExecute(QWidget& window, TDataModule& dm, TChannelTree& tree,
                    TSelectionController& selection) {
    bool done = false;
    {
        // The wizard lives in its own scope, so it is destroyed and its counting thread joined
        // before the recount starts.
        TCleanupForm wizard(&window, dm);
        wizard.exec();
        done = wizard.Done();
    }
    if (!done)
        return;
    // The progress range is twice the tree's node count, and the recount steps it one at a time
    // through the callback.
    ProgressOpen(&window, 2 * tree.NodeCount(), kProgressAnimateCopyFile, false,
                 Lang(kSection, "3000", "Calculating channel information..."));
    try {
        // A failed recount is logged and dropped; the progress window is closed and the selection
        // shown again either way.
        RecountChannelTree(tree, dm, [] { ProgressStep(1); });
    } catch (const std::exception&) {
        LogDroppedError("cleanup", "recounting the channel tree failed");
    }
    ProgressClose();
    selection.ShowSelection();
}

} // namespace tw
