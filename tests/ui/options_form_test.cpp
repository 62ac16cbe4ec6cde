// The options dialog and the cleanup wizard driven as a user drives them: every tab's
// controls load and save their settings, Default restores the last applied values, Apply
// writes the channel defaults, refused values store nothing, the password never shows; the
// wizard counts, deletes, compresses and stays put when the labelled confirmation is denied.
#include "app/global.h"
#include "app/message_box.h"
#include "cleanup_form.h"
#include "options_form.h"
#include "platform/date_time.h"
#include "platform/xdg_entries.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>

using namespace tw;

namespace {

struct Fixture {
    // The fixture installs the scripted message-box handler before the global settings and the
    // data module are created, so any box raised while they load lands in boxes. It then inserts
    // channels 1 and 2 with interval 60 and maxnews 200, which the channel-default test counts
    // against.
    Fixture() : home(test::NewHomeFolder()) {
        SetMessageBoxHandler(&boxes);
        global = &CreateGlobal(home);
        dm = std::make_unique<TDataModule>(home);
        for (int id : {1, 2})
            dm->DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No,"
                             "interval,maxnews) values(?,0,'c','http://a/',14,?,60,200)",
                             {id, id});
    }
    // Teardown runs in reverse order: the data module goes before the global it was built beside,
    // the handler is cleared, and the home folder is removed last, once nothing made from it is
    // still alive.
    ~Fixture() {
        dm.reset();
        DestroyGlobal();
        SetMessageBoxHandler(nullptr);
        test::RemoveFolder(home);
    }
    // Each form is built on the fixture's global and the module's statements; the callback counts
    // every apply and keeps the latest change set, so tests can check both how often and what was
    // reported.
    std::unique_ptr<TOptionsForm> Form() {
        return std::make_unique<TOptionsForm>(nullptr, *global, dm->Statements(), nullptr,
                                               [this](const TSettingsChanges& changes) {
                                                   ++applied;
                                                   lastChanges = changes;
                                               });
    }
    // Reads one integer from a parameterless query; the tests use it only for row counts.
    std::int64_t Value(const char* sql) { return dm->DB().SQLValueInt(sql, {}, -1); }

    std::string home;
    test::ScriptedMessageBoxes boxes;
    TGlobal* global = nullptr;
    std::unique_ptr<TDataModule> dm;
    int applied = 0;
    TSettingsChanges lastChanges;
};

// Finds a descendant by object name and stops the whole run through qFatal when none matches, so a
// renamed control fails at once instead of dereferencing null.
template <class T> T* Child(QWidget& form, const char* name) {
    T* child = form.findChild<T*>(QLatin1String(name));
    if (!child)
        qFatal("no child %s", name);
    return child;
}

// Returns the index-th radio button inside the named group box, in findChildren order; at()
// asserts on an index past the end.
QRadioButton* Choice(QWidget& form, const char* group, int index) {
    return Child<QGroupBox>(form, group)->findChildren<QRadioButton*>().at(index);
}

} // namespace

class OptionsFormTest : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs a check box name with a pointer to the bool member it edits, so one loop
    // covers load, toggle, store and reread for all of them.
    void everyCheckBoxLoadsAndSavesItsSetting() {
        Fixture f;
        const struct {
            const char* control;
            bool TGlobal::*setting;
        } rows[] = {
            {"startUpdateCheck", &TGlobal::StartRunUpdate},
            {"checkVersionCheck", &TGlobal::StartCheckVersion},
            {"saveDesktopCheck", &TGlobal::SaveDesktop},
            {"minToTrayCheck", &TGlobal::MinToTray},
            {"closeToTrayCheck", &TGlobal::CloseToTray},
            {"autoCleanupCheck", &TGlobal::AutoCleanup},
            {"channelsBoldCheck", &TGlobal::ChannelsBold},
            {"onlyChannelsCheck", &TGlobal::OnlyChannelsBold},
            {"newsBoldCheck", &TGlobal::NewsBold},
            {"useColorCheck", &TGlobal::NewsUseColor},
            {"useDownloadCheck", &TGlobal::UseDownLoad},
            {"externalPlayerCheck", &TGlobal::ExternalPlayer},
            {"autoCloseCheck", &TGlobal::ChannelAutoClose},
            {"faviconsCheck", &TGlobal::UseFavicons},
            {"trayTooltipCheck", &TGlobal::ShowTrayTooltip},
            {"rssConfirmCheck", &TGlobal::ShowRssConfirm},
            {"bookmarkCheck", &TGlobal::DelIcio},
            {"furlCheck", &TGlobal::FurlSite},
            {"blogCheck", &TGlobal::Blogger},
            {"activeNewPageCheck", &TGlobal::ActiveNewPage},
            {"autoRunCheck", &TGlobal::AutoRun},
        };
        // Both ways round: every setting flipped from its default, loaded, flipped back in
        // the dialog, applied, and read back from the file.
        f.global->ChannelsBold = true; // keeps CheckBox12 enabled
        // Every setting is inverted so that a control which merely showed its built-in default
        // would fail the load check.
        for (const auto& row : rows)
            f.global->*row.setting = !(f.global->*row.setting);
        // The loop also flipped ChannelsBold, so it is forced true again; from here each row is
        // compared with whatever the global holds.
        f.global->ChannelsBold = true;
        auto form = f.Form();
        // Each box must show the loaded value and is then toggled, so Apply has to store the
        // opposite of what was loaded.
        for (const auto& row : rows) {
            auto* box = Child<QCheckBox>(*form, row.control);
            QVERIFY2(box->isChecked() == f.global->*row.setting, row.control);
            box->setChecked(!box->isChecked());
        }
        QVERIFY(form->Apply());
        // A second headless TGlobal read from the same home proves the values reached the settings
        // file, not just the live object.
        TGlobal reread(f.home, TGlobal::Mode::Headless);
        for (const auto& row : rows) {
            const bool shown = Child<QCheckBox>(*form, row.control)->isChecked();
            QVERIFY2(f.global->*row.setting == shown, row.control);
            QVERIFY2(reread.*row.setting == shown, row.control);
        }
        // A single Apply gives exactly one callback; because faviconsCheck was toggled, the change
        // set must report favicons switched one way or the other, and no box may have appeared.
        QCOMPARE(f.applied, 1);
        QVERIFY(f.lastChanges.faviconsOn || f.lastChanges.faviconsOff);
        QVERIFY(f.boxes.shown.empty());
    }

    // The box after a failed change of the autostart entry says what holds afterwards.
    void autostartFailuresSayWhetherTheProgramStillStartsWithTheSession() {
        const struct {
            const char* name;
            bool autoRunBefore;
            const char* lead;
            const char* reason;
        } cases[] = {
            {"entry cannot be removed", true,
             "Tidewire will still start with the session:", "could not be removed"},
            {"entry cannot be written", false, "Tidewire cannot start with the session:", ""},
        };
        for (const auto& c : cases) {
            // Each case gets a fresh fixture and therefore its own home folder and global.
            Fixture f;
            // A folder where the entry belongs can be neither removed nor replaced as a file.
            const std::filesystem::path entry = AutostartEntryPath();
            // A non-empty folder sitting at the entry's path is what makes both removing and
            // writing the entry fail.
            std::filesystem::create_directories(entry / "blocker");
            f.global->AutoRun = c.autoRunBefore;
            auto form = f.Form();
            auto* box = Child<QCheckBox>(*form, "autoRunCheck");
            box->setChecked(!c.autoRunBefore);
            QVERIFY(form->Apply());
            // The folder is removed before any assertion, because a failing QVERIFY returns early
            // and would otherwise leave it in place for the next case.
            std::filesystem::remove_all(entry);
            QVERIFY2(f.boxes.shown.size() == 1, c.name);
            const std::string shown = f.boxes.shown[0];
            // rfind with position 0 is a starts-with test. In the second case the reason is empty,
            // and find of an empty string returns 0, so only the lead is checked there.
            QVERIFY2(shown.rfind(c.lead, 0) == 0, shown.c_str());
            QVERIFY2(shown.find(c.reason) != std::string::npos, shown.c_str());
            // The option shows what holds.
            QCOMPARE(f.global->AutoRun, c.autoRunBefore);
            QCOMPARE(box->isChecked(), c.autoRunBefore);
        }
    }

    void choicesTextsAndNumbersLoadAndSave() {
        Fixture f;
        f.global->BrowserState = 1;
        f.global->Homepage = "http://home.example/";
        f.global->CssNextChannel = false;
        f.global->ClickOpenURL = true;
        f.global->Favorites = 2;
        f.global->PageCount = 25;
        f.global->UseProxy = 2;
        f.global->ProxyServer = "proxy.example";
        f.global->ProxyPort = "3128";
        f.global->ProxyUserName = "me";
        f.global->NewsColor = 0x00C0DCC0; // red 192, green 220, blue 192
        auto form = f.Form();
        // BrowserState 1 selects the second startup choice, and that choice is the one that keeps
        // the homepage edit enabled.
        QVERIFY(Choice(*form, "startupBox", 1)->isChecked());
        QVERIFY(Child<QLineEdit>(*form, "homepageEdit")->isEnabled());
        QCOMPARE(Child<QLineEdit>(*form, "homepageEdit")->text(), QString("http://home.example/"));
        QVERIFY(Child<QRadioButton>(*form, "stayLastRadio")->isChecked());
        QVERIFY(Choice(*form, "clickBox", 1)->isChecked());
        QVERIFY(Choice(*form, "favoritesBox", 2)->isChecked());
        QCOMPARE(form->pageCountEdit()->text(), QString("25"));
        QVERIFY(Child<QRadioButton>(*form, "givenProxyRadio")->isChecked());
        QCOMPARE(Child<QLineEdit>(*form, "serverEdit")->text(), QString("proxy.example"));
        QCOMPARE(form->portEdit()->text(), QString("3128"));
        QCOMPARE(Child<QLineEdit>(*form, "userEdit")->text(), QString("me"));
        // The colour is compared through the combo item's data rather than its text.
        QCOMPARE(form->colorCombo()->currentData().value<QColor>(), QColor(192, 220, 192));

        // Choosing the first startup choice disables the homepage edit, yet text typed into it is
        // still saved, trimmed of surrounding spaces.
        Choice(*form, "startupBox", 0)->setChecked(true);
        QVERIFY(!Child<QLineEdit>(*form, "homepageEdit")->isEnabled());
        Child<QLineEdit>(*form, "homepageEdit")->setText("  http://other.example/  ");
        Child<QRadioButton>(*form, "nextChannelRadio")->setChecked(true);
        Choice(*form, "clickBox", 0)->setChecked(true);
        Choice(*form, "favoritesBox", 1)->setChecked(true);
        // 999 is accepted here, while refusedValuesStoreNothingAndNameTheField shows that 0, 1500
        // and an empty field are refused.
        form->pageCountEdit()->setText("999");
        // The proxy radio is clicked as a user would, and the port edit must be disabled
        // immediately afterwards.
        Child<QRadioButton>(*form, "noProxyRadio")->click();
        QVERIFY(!form->portEdit()->isEnabled());
        form->colorCombo()->setCurrentIndex(2); // white
        QVERIFY(form->Apply());
        TGlobal reread(f.home, TGlobal::Mode::Headless);
        // Every expectation is checked against the live global and against a copy reread from the
        // file.
        for (const TGlobal* g :
             {static_cast<const TGlobal*>(f.global), static_cast<const TGlobal*>(&reread)}) {
            QCOMPARE(g->BrowserState, int16_t(0));
            QCOMPARE(g->Homepage, std::string("http://other.example/"));
            QVERIFY(g->CssNextChannel);
            QVERIFY(!g->ClickOpenURL);
            QCOMPARE(int(g->Favorites), 1);
            QCOMPARE(g->PageCount, int16_t(999));
            QCOMPARE(int(g->UseProxy), 0);
            // White ends up stored as 0xFFFFFF.
            QCOMPARE(g->NewsColor, 0xFFFFFF);
        }
        // Favorites moved from 2 to 1, so the change set must say so.
        QVERIFY(f.lastChanges.favoritesChanged);
    }

    // After applying 30, the edit to 40 and the toggled box are both discarded by RestoreDefaults.
    // PageCount staying 30 and applied reaching 2 show that restoring also applies.
    void defaultRestoresTheLastAppliedValues() {
        Fixture f;
        auto form = f.Form();
        form->pageCountEdit()->setText("30");
        QVERIFY(form->Apply());
        form->pageCountEdit()->setText("40");
        Child<QCheckBox>(*form, "startUpdateCheck")->setChecked(!f.global->StartRunUpdate);
        QVERIFY(form->RestoreDefaults());
        QCOMPARE(form->pageCountEdit()->text(), QString("30"));
        QCOMPARE(Child<QCheckBox>(*form, "startUpdateCheck")->isChecked(),
                 f.global->StartRunUpdate);
        QCOMPARE(f.global->PageCount, int16_t(30));
        QCOMPARE(f.applied, 2);
    }

    void applyWritesChannelDefaultsOnlyWhileTheyApplyToAll() {
        Fixture f;
        // Because 90 is not among the interval choices, the combo falls back to index 3, and Apply
        // then stores 60 in TTL. Both channels also receive maxnews 500 from the maximum edit,
        // replacing the 200 set by the fixture.
        f.global->TTL = 90; // set by hand: not one of the choices
        auto form = f.Form();
        QCOMPARE(form->intervalCombo()->currentIndex(), 3); // "1 hour"
        QVERIFY(form->Apply());
        QCOMPARE(f.global->TTL, int16_t(60));
        QCOMPARE(f.Value("select Count(*) from Channel where interval=60 and maxnews=500"), 2);

        // Index 2 stores 45 in TTL and in both channel rows, along with maxnews 300 from the edit.
        form->intervalCombo()->setCurrentIndex(2); // "43 minute"
        form->maximumEdit()->setText("300");
        QVERIFY(form->Apply());
        QCOMPARE(f.global->TTL, int16_t(45));
        QCOMPARE(f.Value("select Count(*) from Channel where interval=45 and maxnews=300"), 2);

        // Clearing apply-to-all disables both edits, and the next Apply leaves TTL and the channel
        // rows at 45 and 300. Even an unparsable maximum is not refused.
        form->applyAllCheck()->setChecked(false);
        QVERIFY(!form->intervalCombo()->isEnabled());
        QVERIFY(!form->maximumEdit()->isEnabled());
        form->intervalCombo()->setCurrentIndex(7);
        form->maximumEdit()->setText("abc0"); // not read while cleared
        QVERIFY(form->Apply());
        QVERIFY(!f.global->ApplyAllChannel);
        QCOMPARE(f.global->TTL, int16_t(45));
        QCOMPARE(f.Value("select Count(*) from Channel where interval=45 and maxnews=300"), 2);
    }

    void refusedValuesStoreNothingAndNameTheField() {
        Fixture f;
        auto form = f.Form();
        const struct {
            std::function<void(TOptionsForm&)> edit;
            const char* field;
        } cases[] = {
            {[](TOptionsForm& d) { d.pageCountEdit()->setText("0"); }, "per page"},
            {[](TOptionsForm& d) { d.pageCountEdit()->setText("1500"); }, "per page"},
            {[](TOptionsForm& d) { d.pageCountEdit()->setText(""); }, "per page"},
            {[](TOptionsForm& d) { d.maximumEdit()->setText("0"); }, "Maximum news"},
            {[](TOptionsForm& d) {
                 d.findChild<QRadioButton*>("givenProxyRadio")->click();
                 d.portEdit()->setText("70000");
             },
             "Port"},
        };
        for (const auto& c : cases) {
            // FillControls reloads every control from the global at the start of each case, so the
            // previous case's bad value does not linger into the next one.
            form->FillControls();
            f.boxes.shown.clear();
            // A valid setting is toggled first, so a partial save before the refusal would show up
            // in the check against before.
            Child<QCheckBox>(*form, "startUpdateCheck")->setChecked(!f.global->StartRunUpdate);
            const bool before = f.global->StartRunUpdate;
            c.edit(*form);
            // Each refusal must return false and show exactly one box that names the offending
            // field.
            QVERIFY(!form->Apply());
            QCOMPARE(f.boxes.shown.size(), size_t(1));
            QVERIFY2(f.boxes.shown[0].find(c.field) != std::string::npos, f.boxes.shown[0].c_str());
            QCOMPARE(f.global->StartRunUpdate, before); // nothing stored
        }
        // Since no Apply succeeded, the change callback never ran.
        QCOMPARE(f.applied, 0);
    }

    void passwordIsNeverShownAndKeptUntilEdited() {
        Fixture f;
        f.global->UseProxy = 2;
        f.global->ProxyPass = "hunter2";
        auto form = f.Form();
        // The stored password must not be shown in the edit.
        QVERIFY(form->passwordEdit()->text() != QString("hunter2"));
        QCOMPARE(form->passwordEdit()->echoMode(), QLineEdit::Password);
        // Applying without touching the edit keeps the stored password.
        QVERIFY(form->Apply());
        QCOMPARE(f.global->ProxyPass, std::string("hunter2"));
        // Selecting all text and then typing replaces the edit's contents the way a user would.
        form->passwordEdit()->selectAll();
        QTest::keyClicks(form->passwordEdit(), "new");
        QVERIFY(form->Apply());
        QCOMPARE(f.global->ProxyPass, std::string("new"));
        QFile file(QString::fromStdString(f.home + "Tidewire.ini"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The new password must not appear in the settings file as the plain text at the end of a
        // line.
        QVERIFY(!file.readAll().contains("new\n"));
    }

    void browserModeHidesReadingAndConnection() {
        Fixture f;
        f.global->AsIE = true;
        auto form = f.Form();
        // With AsIE set, tabs 1 and 5 are hidden while tab 4 stays. isVisibleTo is used because
        // the form was never shown.
        QVERIFY(!form->tabs()->isTabVisible(1));
        QVERIFY(!form->tabs()->isTabVisible(5));
        QVERIFY(form->tabs()->isTabVisible(4));
        QVERIFY(!form->performanceLabel()->isVisibleTo(form.get()));
    }

    void cleanupWizardCountsDeletesAndCompresses() {
        Fixture f;
        // Every row is dated 100 days back, well past the one-week default age.
        const TDateTime old = Today() - 100;
        const char* news = "insert into News(Channel_id,ifread,mark,title,link,description,"
                           "downtime) values(?,?,?,'t','l',?,?)";
        // Each row carries a 3000-character description, so deleting rows leaves enough free space
        // for compression to report freed bytes.
        const std::string text(3000, 'x');
        // The 300 inserts share one transaction and a single commit.
        f.dm->DB().StartTransaction();
        // Rows alternate between channels 1 and 2. ifread is N when i is divisible by 3 (100
        // unread rows), and mark is R when i is divisible by 10 (30 labelled rows), so labelled
        // equals 30.
        for (int i = 0; i < 300; ++i)
            f.dm->DB().SQLExec(news, {1 + i % 2, i % 3 ? "Y" : "N", i % 10 ? "N" : "R", text, old});
        f.dm->DB().Commit();
        const std::int64_t labelled = f.Value("select Count(*) from News where mark='R'");

        // Denying the labelled confirmation keeps page 1 with nothing started.
        {
            // The first wizard lives in its own scope and is destroyed before the second is built.
            TCleanupForm wizard(nullptr, *f.dm);
            wizard.show();
            wizard.labelledCheck()->setChecked(true);
            // The single scripted No answers the confirmation raised by Next while the labelled
            // box is ticked.
            f.boxes.answers = {mbNo};
            wizard.nextButton()->click();
            QCOMPARE(wizard.pages()->currentIndex(), 0);
            QVERIFY(wizard.nextButton()->isEnabled());
        }

        TCleanupForm wizard(nullptr, *f.dm);
        wizard.show();
        QCOMPARE(wizard.ageCombo()->currentText(), QString("1 week"));
        // Unread news are kept unless asked for; this run takes them too.
        QVERIFY(!wizard.unreadCheck()->isChecked());
        wizard.unreadCheck()->setChecked(true);
        QVERIFY(!wizard.labelledCheck()->isChecked());
        QVERIFY(wizard.compressCheck()->isVisible());
        wizard.compressCheck()->setChecked(true);
        // The spy is attached before the click so the counted signal cannot be missed; wait spins
        // the event loop for up to ten seconds.
        QSignalSpy counted(&wizard, &TCleanupForm::counted);
        wizard.nextButton()->click();
        QVERIFY(counted.wait(10000));
        // Unread rows are now included and labelled rows excluded, so 300 - 30 = 270 are counted.
        QCOMPARE(wizard.Count(), 300 - labelled);
        QCOMPARE(wizard.countLabel()->text(),
                 QString("%1 news items will be cleaned up").arg(300 - labelled));
        // Finish deletes the counted rows and compresses, leaving only the 30 labelled rows.
        wizard.finishButton()->click();
        QVERIFY(wizard.Done());
        QCOMPARE(f.Value("select Count(*) from News"), labelled);
        QCOMPARE(wizard.countLabel()->text(),
                 QString("%1 news items left after cleanup").arg(labelled));
        QVERIFY(wizard.FreedBytes() > 0);
        QVERIFY(wizard.statusLabel()->text().contains("freed"));

        // Back and a second count: nothing is left to go, Finish only closes.
        wizard.backButton()->click();
        // A recount after going back finds nothing more to remove.
        wizard.nextButton()->click();
        QVERIFY(counted.wait(10000));
        QCOMPARE(wizard.Count(), 0);
        QCOMPARE(wizard.statusLabel()->text(), QString("No items need cleanup"));
    }

    // Pictures of every tab and of the wizard's pages, in English and Simplified Chinese, for
    // looking at: written only when TW_SHOTS_DIR names a folder.
    void screenshotsOfEveryTab() {
        const QString folder = qEnvironmentVariable("TW_SHOTS_DIR");
        if (folder.isEmpty())
            QSKIP("TW_SHOTS_DIR not set");
        for (const char* language : {"eng.ini", "chs.ini"}) {
            Fixture f;
            // The language is saved and then reloaded, so the form is built with that language in
            // effect.
            f.global->Language = language;
            f.global->SaveSettings();
            f.global->LoadSettings();
            // The first three letters of the file name, eng or chs, tag each picture.
            const QString tag = QString::fromLatin1(language).left(3);
            auto form = f.Form();
            form->show();
            for (int i = 0; i < form->tabs()->count(); ++i) {
                form->tabs()->setCurrentIndex(i);
                // The short wait lets the newly selected tab paint before it is grabbed.
                QTest::qWait(50);
                QVERIFY(
                    form->grab().save(QString("%1/options_%2_%3.png").arg(folder, tag).arg(i + 1)));
            }
            // Twelve read rows dated 30 days back give the second wizard page a count to show.
            for (int i = 0; i < 12; ++i)
                f.dm->DB().SQLExec("insert into News(Channel_id,ifread,title,link,downtime) "
                                   "values(1,'Y','t','l',?)",
                                   {Today() - 30});
            TCleanupForm wizard(nullptr, *f.dm);
            wizard.show();
            QTest::qWait(50);
            QVERIFY(wizard.grab().save(QString("%1/cleanup_%2_1.png").arg(folder, tag)));
            QSignalSpy counted(&wizard, &TCleanupForm::counted);
            wizard.nextButton()->click();
            QVERIFY(counted.wait(10000));
            QTest::qWait(50);
            QVERIFY(wizard.grab().save(QString("%1/cleanup_%2_2.png").arg(folder, tag)));
        }
    }
};

int main(int argc, char** argv) {
    // The test environment is prepared before the QApplication is constructed.
    test::PrepareTestEnvironment();
    QApplication app(argc, argv);
    OptionsFormTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "options_form_test.moc"
