// The enclosure player bar.
#include "enclosure_player.h"

#include "platform/debug_log.h"
#include "qt_text.h"
#include "store/data_module.h"
#include "store/enclosure_position.h"

#include <QAudioOutput>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

namespace tw {

namespace {

// The translation section for every text in this file. TranslationKeys lists the same keys.
const char* const kSection = "Player";

// "4:05", "1:02:03".
QString TimeText(std::int64_t ms) {
    // A negative time shows as 0:00, and milliseconds are truncated. 245000 ms gives "4:05" and
    // 3723000 ms gives "1:02:03". Minutes get a leading zero only when hours are shown.
    const std::int64_t seconds = std::max<std::int64_t>(ms, 0) / 1000;
    const std::int64_t hours = seconds / 3600;
    const std::int64_t minutes = (seconds / 60) % 60;
    const QString rest = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (hours > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(rest);
    return QStringLiteral("%1:%2").arg(minutes).arg(rest);
}

// At most three significant digits with a multiplication sign: 1.25 gives "1.25×" and 1.0 gives
// "1×".
QString SpeedText(double factor) {
    return QString::number(factor, 'g', 3) + QChar(0x00D7);
}

// The icon comes from the parent's style.
QToolButton* Button(QWidget* parent, const char* name, QStyle::StandardPixmap icon) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    button->setIcon(parent->style()->standardIcon(icon));
    return button;
}

} // namespace

// The constructor's setCurrentIndex(2) picks 1.0 from this list, the normal speed.
const std::vector<double>& TEnclosurePlayer::Speeds() {
    static const std::vector<double> speeds = {0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0};
    return speeds;
}

// Builds the bar hidden and without a media player. The player and its audio output are made by
// Media() on the first play.
TEnclosurePlayer::TEnclosurePlayer(QWidget* parent, TDataModule& dm) : QWidget(parent), dm_(dm) {
    setObjectName(QStringLiteral("enclosurePlayer"));
    saveTimer_ = new QTimer(this);
    saveTimer_->setInterval(kSaveIntervalMs);
    connect(saveTimer_, &QTimer::timeout, this, &TEnclosurePlayer::SavePosition);

    titleLabel_ = new QLabel(this);
    titleLabel_->setObjectName(QStringLiteral("playerTitle"));
    titleLabel_->setMinimumWidth(80);
    titleLabel_->setMaximumWidth(320);
    titleLabel_->setTextFormat(Qt::PlainText);
    playButton_ = Button(this, "playButton", QStyle::SP_MediaPlay);
    positionSlider_ = new QSlider(Qt::Horizontal, this);
    positionSlider_->setObjectName(QStringLiteral("positionSlider"));
    // The range stays empty until DurationChanged reports a length.
    positionSlider_->setRange(0, 0);
    timeLabel_ = new QLabel(this);
    timeLabel_->setObjectName(QStringLiteral("playerTime"));
    speedCombo_ = new QComboBox(this);
    speedCombo_->setObjectName(QStringLiteral("speedCombo"));
    for (double factor : Speeds())
        speedCombo_->addItem(SpeedText(factor), factor);
    speedCombo_->setCurrentIndex(2);
    volumeIcon_ = new QLabel(this);
    volumeIcon_->setPixmap(style()->standardIcon(QStyle::SP_MediaVolume).pixmap(16, 16));
    volumeSlider_ = new QSlider(Qt::Horizontal, this);
    volumeSlider_->setObjectName(QStringLiteral("volumeSlider"));
    volumeSlider_->setRange(0, 100);
    volumeSlider_->setValue(100);
    volumeSlider_->setFixedWidth(80);
    closeButton_ = Button(this, "playerCloseButton", QStyle::SP_TitleBarCloseButton);
    closeButton_->setIconSize(QSize(12, 12));
    errorLabel_ = new QLabel(this);
    errorLabel_->setObjectName(QStringLiteral("playerError"));
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->setWordWrap(true);
    errorLabel_->setForegroundRole(QPalette::BrightText);
    errorLabel_->setAutoFillBackground(true);
    errorLabel_->setBackgroundRole(QPalette::Dark);
    errorLabel_->hide();

    auto* row = new QHBoxLayout;
    row->setContentsMargins(4, 2, 2, 2);
    row->addWidget(playButton_);
    row->addWidget(titleLabel_);
    row->addWidget(positionSlider_, 1);
    row->addWidget(timeLabel_);
    row->addWidget(speedCombo_);
    row->addWidget(volumeIcon_);
    row->addWidget(volumeSlider_);
    row->addWidget(closeButton_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(row);
    layout->addWidget(errorLabel_);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    connect(playButton_, &QToolButton::clicked, this, &TEnclosurePlayer::TogglePause);
    connect(closeButton_, &QToolButton::clicked, this, &TEnclosurePlayer::Close);
    // Moving the handle seeks once it is let go; a click on the groove jumps at once.
    connect(positionSlider_, &QSlider::sliderReleased, this, [this] {
        // media_ is null until the first play, so nothing is seeked before that.
        if (media_)
            media_->setPosition(positionSlider_->value());
    });
    // Steps and clicks on the groove seek at once. A drag (SliderMove) waits for the release.
    // sliderPosition is read because the value has not been updated yet when actionTriggered is
    // emitted.
    connect(positionSlider_, &QSlider::actionTriggered, this, [this](int action) {
        if (media_ && action != QAbstractSlider::SliderMove && !positionSlider_->isSliderDown())
            media_->setPosition(positionSlider_->sliderPosition());
    });
    // During a drag the time label follows the handle, while PositionChanged leaves the slider
    // alone.
    connect(positionSlider_, &QSlider::sliderMoved, this, [this](int value) { ShowTime(value); });
    // Before the first play there is no player. Media() then reads the current choice when it
    // makes one.
    connect(speedCombo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (media_ && index >= 0)
            media_->setPlaybackRate(speedCombo_->itemData(index).toDouble());
    });
    // As with speed, a volume chosen before the first play is applied when the output is made.
    connect(volumeSlider_, &QSlider::valueChanged, this, [this](int) {
        if (audio_)
            audio_->setVolume(OutputVolume());
    });

    // The time starts at 0:00, and the bar stays hidden until Play shows it.
    Translate();
    ShowTime(0);
    hide();
}

TEnclosurePlayer::~TEnclosurePlayer() {
    // The window keeps the position before the store's writer stops; this catches a player
    // that goes away on its own.
    SavePosition();
    // The media player is a child and is deleted only after this body, when the QObject base is
    // destroyed. Disconnecting here keeps its last signals from reaching this half-destroyed bar.
    if (media_)
        media_->disconnect(this);
}

// 100 on the slider gives 1.0 and 0 gives 0. Values in between come out lower than a straight
// percentage.
float TEnclosurePlayer::OutputVolume() const {
    // The slider reads as loudness; the output takes a linear factor.
    return static_cast<float>(QAudio::convertVolume(volumeSlider_->value() / 100.0,
                                                    QAudio::LogarithmicVolumeScale,
                                                    QAudio::LinearVolumeScale));
}

// The signal slots below use media_ without a check because only this player's signals call them.
// TogglePause relies on current_.url being set only by Load, which runs after Media().
QMediaPlayer& TEnclosurePlayer::Media() {
    if (media_)
        return *media_;
    // Made on the first play: the media framework (its plugins, the sound server's
    // connection, threads) takes some 10 MB that a reader who plays nothing never needs.
    // The speed and volume chosen before take effect here.
    media_ = new QMediaPlayer(this);
    audio_ = new QAudioOutput(this);
    media_->setAudioOutput(audio_);
    audio_->setVolume(OutputVolume());
    if (const int index = speedCombo_->currentIndex(); index >= 0)
        media_->setPlaybackRate(speedCombo_->itemData(index).toDouble());
    connect(media_, &QMediaPlayer::playbackStateChanged, this, &TEnclosurePlayer::StateChanged);
    connect(media_, &QMediaPlayer::mediaStatusChanged, this, &TEnclosurePlayer::StatusChanged);
    connect(media_, &QMediaPlayer::seekableChanged, this, &TEnclosurePlayer::ApplyResume);
    connect(media_, &QMediaPlayer::positionChanged, this, &TEnclosurePlayer::PositionChanged);
    connect(media_, &QMediaPlayer::durationChanged, this, &TEnclosurePlayer::DurationChanged);
    connect(media_, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString& reason) { Failed(reason); });
    return *media_;
}

// The same address and file, without a failure and with a source set, only resumes playing and
// keeps the position. Anything else saves the old enclosure's position and loads the new one. A
// file that appeared since the last play forces a reload even for the same address.
void TEnclosurePlayer::Play(const TPlayableEnclosure& enclosure) {
    show();
    QMediaPlayer& media = Media();
    if (enclosure.url == current_.url && !failed_ && media.source().isValid() &&
        enclosure.file == current_.file) {
        if (media.playbackState() != QMediaPlayer::PlayingState)
            media.play();
        return;
    }
    SavePosition();
    Load(enclosure);
    media.play();
}

// Clears the previous failure and reads the resume position before the source is set. Without a
// title, the last part of the address's path is shown. The title is elided to the label's
// 320-pixel maximum, and the full title stays in the tooltip.
void TEnclosurePlayer::Load(const TPlayableEnclosure& enclosure) {
    current_ = enclosure;
    loaded_ = false;
    failed_ = false;
    failure_.clear();
    errorLabel_->hide();
    pendingResumeMs_ = StoredResume(enclosure.url);
    QString title = Q(enclosure.title).simplified();
    if (title.isEmpty())
        title = QFileInfo(QUrl(Q(enclosure.url)).path()).fileName();
    titleLabel_->setToolTip(title);
    titleLabel_->setText(
        titleLabel_->fontMetrics().elidedText(title, Qt::ElideRight, titleLabel_->maximumWidth()));
    positionSlider_->setRange(0, 0);
    ShowTime(0);
    // A local file found for the enclosure plays instead of the address.
    Media().setSource(enclosure.file.empty() ? QUrl(Q(enclosure.url))
                                             : QUrl::fromLocalFile(Q(enclosure.file)));
}

// A position saved earlier in this run comes from kept_ without a store read. A store read that
// throws is logged, and the empty result goes to ResumePositionMs.
std::int64_t TEnclosurePlayer::StoredResume(const std::string& url) {
    std::optional<TEnclosurePosition> stored;
    if (const auto kept = kept_.find(url); kept != kept_.end()) {
        stored = TEnclosurePosition{kept->second.first, kept->second.second, 0};
    } else {
        try {
            stored = LoadEnclosurePosition(dm_.DB(), url);
        } catch (const std::exception& error) {
            LogDroppedError("player", std::string("reading the kept position: ") + error.what());
        }
    }
    return ResumePositionMs(stored);
}

// Does nothing with no enclosure loaded. A failed enclosure is loaded again before playing.
void TEnclosurePlayer::TogglePause() {
    if (current_.url.empty())
        return;
    if (media_->playbackState() == QMediaPlayer::PlayingState) {
        media_->pause();
        return;
    }
    if (failed_) {
        // Try the same enclosure again (the network may be back).
        Load(current_);
    } else if (media_->mediaStatus() == QMediaPlayer::EndOfMedia) {
        // At the end of the media the resume becomes 0, so the next play starts from the
        // beginning.
        pendingResumeMs_ = 0;
    }
    media_->play();
}

// The position is saved while current_ still names the enclosure. current_ is cleared before stop,
// so the StateChanged that stop triggers neither saves again nor sets a new resume position.
void TEnclosurePlayer::Close() {
    SavePosition();
    saveTimer_->stop();
    // Stopping reports the state change; the source goes so no stream stays open.
    current_ = {};
    if (media_) {
        media_->stop();
        media_->setSource(QUrl());
    }
    loaded_ = false;
    pendingResumeMs_ = -1;
    hide();
}

// Nothing is kept before the media loaded, after a failure or without a player. For example, a
// pending resume at 600000 ms while playing stands at 12000 ms keeps the stored 600000.
void TEnclosurePlayer::SavePosition() {
    if (current_.url.empty() || !loaded_ || failed_ || !media_)
        return;
    // Before the kept place is reached (a resume not applied yet, a stream that cannot seek)
    // the kept place stays, unless playing went past it.
    if (pendingResumeMs_ >= 0 && media_->position() <= pendingResumeMs_ &&
        media_->mediaStatus() != QMediaPlayer::EndOfMedia)
        return;
    const std::int64_t duration = media_->duration();
    // At the end of the media, the full length is kept as the position.
    const std::int64_t position = media_->mediaStatus() == QMediaPlayer::EndOfMedia && duration > 0
                                      ? duration
                                      : media_->position();
    // The in-memory copy is updated before the store write, so StoredResume sees it even if
    // queuing the statement throws.
    kept_[current_.url] = {position, duration};
    try {
        TEnclosurePositionStatement statement =
            SaveEnclosurePositionStatement(current_.url, position, duration);
        dm_.Statements().QueueSQL(std::move(statement.sql), std::move(statement.values), true);
    } catch (const std::exception& error) {
        LogDroppedError("player", std::string("keeping the position: ") + error.what());
    }
}

// Runs on seekable, status and state changes. Setting pendingResumeMs_ to -1 before seeking makes
// each resume apply once.
void TEnclosurePlayer::ApplyResume() {
    // The GStreamer back end takes a position (and a speed set before playing) only once the
    // media is buffered and seekable; a seek carries the speed along.
    if (pendingResumeMs_ < 0 || media_->playbackState() != QMediaPlayer::PlayingState)
        return;
    // A stream may say it cannot seek until it knows its length; one that never can plays
    // from its start, and the resume waits (see SavePosition).
    if (media_->mediaStatus() != QMediaPlayer::BufferedMedia || !media_->isSeekable())
        return;
    const std::int64_t target = pendingResumeMs_;
    pendingResumeMs_ = -1;
    // At a speed other than 1, a seek always happens, moved by 1 ms when it would land where
    // playing already is, so the speed is carried along. At speed 1, a seek from 0 to 0 is
    // skipped.
    if (media_->playbackRate() != 1.0) {
        // The back end skips a seek to where it stands, and with it the speed.
        media_->setPosition(target == media_->position() ? target + 1 : target);
    } else if (target > 0 || media_->position() > 0) {
        media_->setPosition(target);
    }
}

// The save timer runs only while playing, so the position is written every kSaveIntervalMs then,
// and once more on each pause or stop.
void TEnclosurePlayer::StateChanged() {
    const QMediaPlayer::PlaybackState state = media_->playbackState();
    const bool playing = state == QMediaPlayer::PlayingState;
    playButton_->setIcon(
        style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    playButton_->setToolTip(playing ? Lang(kSection, "1002", "Pause")
                                    : Lang(kSection, "1001", "Play"));
    if (playing) {
        saveTimer_->start();
        ApplyResume();
    } else {
        saveTimer_->stop();
        SavePosition();
        // Playing again after a stop starts anew, where the speed must be given again.
        if (state == QMediaPlayer::StoppedState && pendingResumeMs_ < 0 && !current_.url.empty())
            pendingResumeMs_ = media_->mediaStatus() == QMediaPlayer::EndOfMedia
                                   ? 0
                                   : std::max<std::int64_t>(media_->position(), 0);
    }
}

// loaded_ allows SavePosition and is set only while not failed.
void TEnclosurePlayer::StatusChanged() {
    switch (media_->mediaStatus()) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferedMedia:
        if (!failed_)
            loaded_ = true;
        ApplyResume();
        break;
    case QMediaPlayer::EndOfMedia:
        // At the end, loaded_ also turns true when no loaded status came first, so the end
        // position can still be saved, unless playing failed.
        loaded_ = loaded_ || !failed_;
        positionSlider_->setValue(positionSlider_->maximum());
        ShowTime(media_->duration());
        break;
    case QMediaPlayer::InvalidMedia:
        // The check keeps a failure already reported by errorOccurred from being reported again.
        if (!failed_)
            Failed(media_->errorString());
        break;
    default:
        break;
    }
}

// Ignored after Close. failed_ stops SavePosition, so the stored position of an enclosure that
// cannot play stays as it was. failure_ is kept so Translate can show it again in another
// language.
void TEnclosurePlayer::Failed(const QString& reason) {
    if (current_.url.empty())
        return;
    failed_ = true;
    failure_ = reason.isEmpty() ? Lang(kSection, "1011", "The format is not supported.") : reason;
    saveTimer_->stop();
    errorLabel_->setText(
        Lang(kSection, "1010", "This enclosure cannot be played: %1").arg(failure_));
    errorLabel_->show();
}

void TEnclosurePlayer::PositionChanged(std::int64_t positionMs) {
    // While the handle is held, playing does not pull it back.
    if (positionSlider_->isSliderDown())
        return;
    // The slider takes int, so positions are capped at INT32_MAX ms, about 24.8 days.
    positionSlider_->setValue(static_cast<int>(std::min<std::int64_t>(positionMs, INT32_MAX)));
    ShowTime(positionMs);
}

void TEnclosurePlayer::DurationChanged(std::int64_t durationMs) {
    // A negative (unknown) duration gives an empty range.
    positionSlider_->setRange(0,
                              static_cast<int>(std::clamp<std::int64_t>(durationMs, 0, INT32_MAX)));
    ShowTime(media_->position());
}

void TEnclosurePlayer::ShowTime(std::int64_t positionMs) {
    // Without a player or a known length, only the position is shown.
    const std::int64_t duration = media_ ? media_->duration() : 0;
    timeLabel_->setText(duration > 0
                            ? TimeText(positionMs) + QStringLiteral(" / ") + TimeText(duration)
                            : TimeText(positionMs));
}

void TEnclosurePlayer::SetSpeed(double factor) {
    int nearest = 0;
    for (int i = 1; i < speedCombo_->count(); ++i) {
        if (std::abs(speedCombo_->itemData(i).toDouble() - factor) <
            std::abs(speedCombo_->itemData(nearest).toDouble() - factor))
            nearest = i;
    }
    speedCombo_->setCurrentIndex(nearest);
}

// Values outside 0..100 are clamped. The slider's valueChanged passes the volume on to the output.
void TEnclosurePlayer::SetVolume(int percent) {
    volumeSlider_->setValue(std::clamp(percent, 0, 100));
}

// Sets every text again in the current language, including the error of a failed enclosure with
// its kept reason.
void TEnclosurePlayer::Translate() {
    const bool playing = media_ && media_->playbackState() == QMediaPlayer::PlayingState;
    playButton_->setToolTip(playing ? Lang(kSection, "1002", "Pause")
                                    : Lang(kSection, "1001", "Play"));
    speedCombo_->setToolTip(Lang(kSection, "1003", "Speed"));
    volumeSlider_->setToolTip(Lang(kSection, "1004", "Volume"));
    positionSlider_->setToolTip(Lang(kSection, "1005", "Position"));
    closeButton_->setToolTip(Lang(kSection, "1006", "Close the player"));
    if (failed_)
        errorLabel_->setText(
            Lang(kSection, "1010", "This enclosure cannot be played: %1").arg(failure_));
}

// Each key here matches one of the Lang calls above. 1020 is the text of NoDesktopPlayerText,
// which looks it up under the same "Player" section.
std::vector<TTranslatedTexts::TKey> TEnclosurePlayer::TranslationKeys() {
    return {{kSection, "1001", "Play"},
            {kSection, "1002", "Pause"},
            {kSection, "1003", "Speed"},
            {kSection, "1004", "Volume"},
            {kSection, "1005", "Position"},
            {kSection, "1006", "Close the player"},
            {kSection, "1010", "This enclosure cannot be played: %1"},
            {kSection, "1011", "The format is not supported."},
            // Said by the play command when the desktop's player could not start.
            {kSection, "1020",
             "No program of the desktop could play %s. Install a media player, or choose one as "
             "the desktop's default."}};
}

} // namespace tw
