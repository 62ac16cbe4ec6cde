// The enclosure player bar with sound files made by sox: playing a downloaded file advances
// the position, which is kept on pause and resumed by a new player over a reopened store (a
// restart); the speed and the volume reach the output; a finished enclosure starts over; an
// address streams from a local server; a file or address that cannot play shows in the bar
// and keeps the position kept before. The window's Play link plays an item's enclosure, its
// downloaded file when there is one, or hands it to the desktop's player when the options say
// so. Where the machine has no sound device GStreamer plays into a null sink, which still
// keeps time.
#include "app/global.h"
#include "browser_pane.h"
#include "desktop_launcher.h"
#include "enclosure_play_command.h"
#include "enclosure_player.h"
#include "main_form.h"
#include "reader/command_link.h"
#include "reader_application.h"
#include "store/data_module.h"
#include "store/enclosure_position.h"
#include "store/lite_db.h"
#include "store/news_enclosure.h"
#include "test_http_server.h"
#include "ui_test_support.h"

#include <QAudioOutput>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMediaPlayer>
#include <QProcess>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <fstream>
#include <iterator>
#include <memory>

using namespace tw;

namespace {

// A tone of `seconds` made by sox into `path`; false when sox could not make it.
bool MakeTone(const std::string& path, int seconds) {
    QProcess sox;
    sox.start(QStringLiteral("sox"),
              {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"),
               QStringLiteral("-c"), QStringLiteral("1"), QString::fromStdString(path),
               QStringLiteral("synth"), QString::number(seconds), QStringLiteral("sine"),
               QStringLiteral("440")});
    return sox.waitForFinished(30000) && sox.exitStatus() == QProcess::NormalExit &&
           sox.exitCode() == 0;
}

} // namespace

class EnclosurePlayerTest : public QObject {
    Q_OBJECT

private:
    std::string home_;
    std::string tone_;  // twelve seconds
    std::string short_; // three seconds
    std::unique_ptr<TDataModule> dm_;

    std::unique_ptr<TEnclosurePlayer> NewPlayer() {
        auto player = std::make_unique<TEnclosurePlayer>(nullptr, *dm_);
        player->resize(900, 40);
        return player;
    }

private slots:
    void initTestCase() {
        home_ = test::NewHomeFolder();
        tone_ = home_ + "tone.wav";
        short_ = home_ + "short.wav";
        if (!MakeTone(tone_, 12) || !MakeTone(short_, 3))
            QFAIL("sox could not make the test sounds (scripts/install-deps.sh installs it)");
        CreateGlobal(home_);
        dm_ = std::make_unique<TDataModule>(home_);
    }
    void cleanupTestCase() {
        dm_.reset();
        DestroyGlobal();
        test::RemoveFolder(home_);
    }

    void positionAdvancesIsKeptAndResumedAfterARestart() {
        const std::string url = "https://cdn.example/show/episode-1.wav";
        auto player = NewPlayer();
        QVERIFY(!player->isVisible());
        player->show();
        player->hide(); // the bar shows only once something plays
        player->Play({url, "Episode  one", tone_});
        QVERIFY(player->isVisible());
        QCOMPARE(player->titleLabel()->text(), QString("Episode one"));
        QTRY_VERIFY_WITH_TIMEOUT(player->MediaPlayer()->position() > 300, 10000);
        QVERIFY(player->errorLabel()->isHidden());
        QCOMPARE(player->MediaPlayer()->duration(), 12000);
        QCOMPARE(player->positionSlider()->maximum(), 12000);
        QVERIFY2(player->timeLabel()->text().endsWith(" / 0:12"),
                 qPrintable(player->timeLabel()->text()));
        QCOMPARE(player->MediaPlayer()->source(),
                 QUrl::fromLocalFile(QString::fromStdString(tone_)));

        // Nothing is kept yet; pausing keeps the place.
        QVERIFY(!LoadEnclosurePosition(dm_->DB(), url));
        player->MediaPlayer()->setPosition(8000);
        QTRY_VERIFY_WITH_TIMEOUT(player->MediaPlayer()->position() >= 8000, 10000);
        player->playButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(player->MediaPlayer()->playbackState(), QMediaPlayer::PausedState,
                                  5000);
        std::optional<TEnclosurePosition> kept = LoadEnclosurePosition(dm_->DB(), url);
        QVERIFY(kept);
        QVERIFY2(kept->positionMs >= 8000 && kept->positionMs < 10000,
                 qPrintable(QString::number(kept->positionMs)));
        QCOMPARE(kept->durationMs, 12000);
        const std::int64_t pausedAt = kept->positionMs;

        // Closing keeps it too and hides the bar.
        player->Close();
        QVERIFY(!player->isVisible());
        player.reset();

        // A restart: a new store connection and a new player resume a little before.
        dm_ = std::make_unique<TDataModule>(home_);
        player = NewPlayer();
        player->Play({url, "Episode one", tone_});
        QTRY_VERIFY_WITH_TIMEOUT(player->MediaPlayer()->position() >= pausedAt - 2500, 10000);
        QVERIFY2(player->MediaPlayer()->position() < pausedAt + 1500,
                 qPrintable(QString::number(player->MediaPlayer()->position())));

        // Switching to another enclosure keeps the first one's place.
        player->MediaPlayer()->setPosition(4000);
        QTRY_VERIFY_WITH_TIMEOUT(player->MediaPlayer()->position() >= 4000 &&
                                     player->MediaPlayer()->position() < 6000,
                                 10000);
        player->Play({"https://cdn.example/show/episode-2.wav", "Episode two", short_});
        kept = LoadEnclosurePosition(dm_->DB(), url);
        QVERIFY(kept && kept->positionMs >= 4000 && kept->positionMs < 6000);
        QTRY_VERIFY_WITH_TIMEOUT(player->MediaPlayer()->position() > 0, 10000);
        player->Close();
    }

    void speedAndVolumeApplyAndAFinishedEnclosureStartsOver() {
        const std::string url = "https://cdn.example/show/short.wav";
        auto player = NewPlayer();
        // Chosen before playing, when the media player is not made yet: both apply once it
        // is (the back end takes the speed only once the media runs).
        player->SetSpeed(2.1);
        QCOMPARE(player->speedCombo()->currentText(), QString("2×"));
        player->SetVolume(50);
        player->TogglePause(); // nothing loaded: nothing to do
        player->Close();
        player->Translate();
        QVERIFY(!player->MediaPlayer() && !player->AudioOutput());

        player->Play({url, "Short", short_});
        QVERIFY(player->AudioOutput()->volume() > 0.0f && player->AudioOutput()->volume() < 0.5f);
        player->volumeSlider()->setValue(0);
        QCOMPARE(player->AudioOutput()->volume(), 0.0f);
        QTRY_VERIFY_WITH_TIMEOUT(player->MediaPlayer()->position() > 100, 10000);
        QCOMPARE(player->MediaPlayer()->playbackRate(), 2.0);
        QElapsedTimer clock;
        clock.start();
        const std::int64_t from = player->MediaPlayer()->position();
        QTest::qWait(1000);
        const std::int64_t advanced = player->MediaPlayer()->position() - from;
        const std::int64_t waited = clock.elapsed();
        // At twice the speed a second of waiting plays well over a second (the tone may end
        // first: three seconds at twice the speed).
        if (player->MediaPlayer()->mediaStatus() != QMediaPlayer::EndOfMedia)
            QVERIFY2(advanced > waited * 13 / 10,
                     qPrintable(QString("%1 ms played in %2 ms").arg(advanced).arg(waited)));

        QTRY_COMPARE_WITH_TIMEOUT(player->MediaPlayer()->mediaStatus(), QMediaPlayer::EndOfMedia,
                                  10000);
        std::optional<TEnclosurePosition> kept = LoadEnclosurePosition(dm_->DB(), url);
        QVERIFY(kept);
        QCOMPARE(kept->positionMs, 3000);
        QCOMPARE(ResumePositionMs(kept), 0);

        // Play again: from the start.
        player->playButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(player->MediaPlayer()->playbackState(),
                                  QMediaPlayer::PlayingState, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(player->MediaPlayer()->position() > 0 &&
                                     player->MediaPlayer()->position() < 2500,
                                 10000);
        player->Close();
    }

    void addressStreamsFromTheServerAndResumes() {
        // A server that answers range requests, as podcast hosts do: the stream can seek once
        // it knows its length, which it does not at its first buffering.
        std::string sound;
        {
            std::ifstream in(tone_, std::ios::binary);
            sound.assign(std::istreambuf_iterator<char>(in), {});
        }
        test::TestHttpServer server;
        server.SetHandler([&sound](const test::TestHttpRequest& request)
                              -> std::optional<test::TestHttpResource> {
            if (request.path != "/cast/tone.wav")
                return std::nullopt;
            test::TestHttpResource answer;
            answer.contentType = "audio/wav";
            answer.headers = {{"Accept-Ranges", "bytes"}};
            std::size_t from = 0;
            const std::string range = request.Header("Range");
            if (range.rfind("bytes=", 0) == 0)
                from = std::min<std::size_t>(std::stoull(range.substr(6)), sound.size());
            answer.body = sound.substr(from);
            if (!range.empty()) {
                answer.status = 206;
                answer.headers.push_back({"Content-Range", "bytes " + std::to_string(from) + "-" +
                                                               std::to_string(sound.size() - 1) +
                                                               "/" + std::to_string(sound.size())});
            }
            return answer;
        });
        const std::string url = server.Url("/cast/tone.wav");
        auto player = NewPlayer();
        player->Play({url, "", ""});
        QCOMPARE(player->titleLabel()->text(), QString("tone.wav")); // no title: the file name
        QTRY_VERIFY_WITH_TIMEOUT(player->MediaPlayer()->position() > 300, 10000);
        QVERIFY(!server.RequestsFor("/cast/tone.wav").empty());
        player->MediaPlayer()->setPosition(8000);
        QTRY_VERIFY_WITH_TIMEOUT(player->MediaPlayer()->position() >= 8000, 10000);
        player->Close();
        const std::optional<TEnclosurePosition> kept = LoadEnclosurePosition(dm_->DB(), url);
        QVERIFY(kept && kept->positionMs >= 8000);

        player = NewPlayer();
        player->Play({url, "", ""});
        QTRY_VERIFY_WITH_TIMEOUT(player->MediaPlayer()->position() >= kept->positionMs - 2500,
                                 10000);
        player->Close();
    }

    void failuresShowInTheBarAndKeepTheKeptPlace() {
        test::TestHttpServer server;
        const std::string notSound = home_ + "notes.wav";
        std::ofstream(notSound) << "These are show notes, not a sound.\n";
        struct Case {
            const char* name;
            std::string url;
            std::string file;
        };
        const Case cases[] = {
            {"not a sound", "https://cdn.example/notes.wav", notSound},
            {"missing on the server", server.Url("/gone.mp3"), ""},
            {"no server", "http://127.0.0.1:" + std::to_string(test::UnusedLocalPort()) + "/a.mp3",
             ""},
        };
        for (const Case& c : cases) {
            SaveEnclosurePosition(dm_->DB(), c.url, 61000, 600000);
            auto player = NewPlayer();
            player->Play({c.url, c.name, c.file});
            QTRY_VERIFY2_WITH_TIMEOUT(!player->errorLabel()->isHidden(), c.name, 15000);
            QVERIFY2(player->errorLabel()->text().startsWith("This enclosure cannot be played: "),
                     qPrintable(player->errorLabel()->text()));
            QVERIFY(player->isVisible());
            player->Close();
            player.reset();
            const std::optional<TEnclosurePosition> kept = LoadEnclosurePosition(dm_->DB(), c.url);
            QVERIFY2(kept && kept->positionMs == 61000, c.name);
        }
    }

    void playLinkPlaysTheDownloadedFileOrHandsItToTheDesktop() {
        test::ScriptedMessageBoxes boxes;
        SetMessageBoxHandler(&boxes);
        std::vector<QStringList> launched;
        bool opens = true;
        SetDesktopLauncher(
            [&](const QString& program, const QStringList& arguments, TLaunchEnded ended) {
                launched.push_back(QStringList{program} + arguments);
                ended(opens);
            });
        TliteDB& db = dm_->DB();
        db.SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind) values"
                   "(1,0,'Cast','http://127.0.0.1/cast.xml',14)");
        db.SQLExec("insert into News(New_id,Channel_id,title,link) values(1,1,'Episode 7','')");
        const std::string url = "https://cdn.example/cast/ep7.wav";
        TEnclosureRow row;
        row.url = url;
        row.type = "audio/wav";
        StoreItemEnclosures(db, 1, 1, {row});
        const std::int64_t id = LoadItemEnclosures(db, 1).at(0).id;
        std::optional<std::string> downloaded = tone_;

        TGlobal& global = Global();
        auto form = std::make_unique<TMainForm>(*dm_, global, false);
        form->EnclosurePlay().SetDownloadedFile([&](TliteDB&, std::string_view address) {
            return address == url ? downloaded : std::nullopt;
        });
        TEnclosurePlayer& player = form->EnclosurePlayer();
        const auto playLink = [&](std::int64_t enclosureId) {
            return form->Browser().HandleCommandLink(QString::fromStdString(
                "tidewire:///page.html" +
                EnclosureLinkAddress(TCommandLink::EnclosurePlay, enclosureId)));
        };

        // An enclosure that is gone plays nothing.
        QVERIFY(playLink(id + 100));
        QVERIFY(player.isHidden());

        // The built-in player plays the downloaded file, keyed by the address.
        QVERIFY(playLink(id));
        QVERIFY(!player.isHidden());
        QCOMPARE(player.Current().url, url);
        QCOMPARE(player.Current().title, std::string("Episode 7"));
        QCOMPARE(player.Current().file, tone_);
        QTRY_VERIFY_WITH_TIMEOUT(player.MediaPlayer()->position() > 300, 10000);
        player.Close();
        // A downloaded file that was deleted since: the address streams.
        downloaded = home_ + "deleted.wav";
        form->EnclosurePlay().Play({url, "Episode 7", ""});
        QCOMPARE(player.Current().file, std::string());
        QCOMPARE(player.MediaPlayer()->source(), QUrl(QString::fromStdString(url)));
        player.Close();
        QVERIFY(launched.empty());

        // With the desktop's player: the file, else the address, as one argument.
        global.ExternalPlayer = true;
        downloaded = tone_;
        QVERIFY(playLink(id));
        downloaded.reset();
        opens = false;
        QVERIFY(playLink(id));
        QCOMPARE(launched, (std::vector<QStringList>{{"xdg-open", QString::fromStdString(tone_)},
                                                     {"xdg-open", QString::fromStdString(url)}}));
        QCOMPARE(boxes.shown, std::vector<std::string>{NoDesktopPlayerText(url)});
        QVERIFY(player.isHidden());
        global.ExternalPlayer = false;

        form.reset();
        SetDesktopLauncher(nullptr);
        SetMessageBoxHandler(nullptr);
    }
};

int main(int argc, char** argv) {
    test::PrepareTestEnvironment();
    TReaderApplication app(argc, argv);
    EnclosurePlayerTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "enclosure_player_test.moc"
