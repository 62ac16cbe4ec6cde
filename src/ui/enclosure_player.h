// The built-in player of enclosures: a bar at the bottom of the reading pane, hidden until
// something plays, with the title, play/pause, the position with elapsed and total time,
// the speed (0.5–2×), the volume and a close button. A downloaded copy plays from disk,
// otherwise the address streams. Where playing stopped is kept per enclosure address
// (store/enclosure_position.h) on pause, stop, close, a switch to another enclosure, the
// window's exit, and every few seconds while playing, through the statement sink; playing
// the same enclosure again, also after a restart, resumes there. Failures (a format the
// desktop cannot decode, an address that does not answer) show in the bar.
//
// Not for choosing between this player and the desktop's own (enclosure_play_command.h).
#pragma once

#include "translated_texts.h"

#include <QWidget>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class QAudioOutput;
class QComboBox;
class QLabel;
class QMediaPlayer;
class QSlider;
class QTimer;
class QToolButton;

namespace tw {

class TDataModule;
struct TEnclosurePosition;

// What the player plays. `url` names the enclosure (its position is kept by it); `file`,
// when not empty, is its downloaded copy, played instead of the address.
struct TPlayableEnclosure {
    std::string url;
    std::string title;
    std::string file;
};

class TEnclosurePlayer : public QWidget {
    Q_OBJECT
public:
    TEnclosurePlayer(QWidget* parent, TDataModule& dm);
    ~TEnclosurePlayer() override;

    // Shows the bar and plays `enclosure` from where it was left. The enclosure playing
    // before keeps its position; the one already loaded just goes on.
    void Play(const TPlayableEnclosure& enclosure);
    void TogglePause();
    // Keeps the position, stops and hides the bar.
    void Close();
    // Keeps the position of the enclosure loaded now; nothing while none has loaded, or
    // before the place kept earlier is reached, so a failed start or a stream that cannot
    // seek never forgets a kept place.
    void SavePosition();
    void Translate();
    static std::vector<TTranslatedTexts::TKey> TranslationKeys();

    // Playing speeds offered, as factors.
    static const std::vector<double>& Speeds();
    // Sets the speed to the offered factor nearest `factor`.
    void SetSpeed(double factor);
    // 0–100.
    void SetVolume(int percent);

    const TPlayableEnclosure& Current() const { return current_; }
    // Both made on the first play (null before).
    QMediaPlayer* MediaPlayer() const { return media_; }
    QAudioOutput* AudioOutput() const { return audio_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* timeLabel() const { return timeLabel_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QToolButton* playButton() const { return playButton_; }
    QToolButton* closeButton() const { return closeButton_; }
    QSlider* positionSlider() const { return positionSlider_; }
    QComboBox* speedCombo() const { return speedCombo_; }
    QSlider* volumeSlider() const { return volumeSlider_; }

    // How often the position is kept while playing.
    static constexpr int kSaveIntervalMs = 10000;

private:
    // The media player, made when first needed.
    QMediaPlayer& Media();
    float OutputVolume() const;
    void Load(const TPlayableEnclosure& enclosure);
    void ApplyResume();
    void StateChanged();
    void StatusChanged();
    void Failed(const QString& reason);
    void PositionChanged(std::int64_t positionMs);
    void DurationChanged(std::int64_t durationMs);
    void ShowTime(std::int64_t positionMs);
    std::int64_t StoredResume(const std::string& url);

    TDataModule& dm_;
    QMediaPlayer* media_ = nullptr;
    QAudioOutput* audio_ = nullptr;
    QTimer* saveTimer_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QToolButton* playButton_ = nullptr;
    QSlider* positionSlider_ = nullptr;
    QLabel* timeLabel_ = nullptr;
    QComboBox* speedCombo_ = nullptr;
    QLabel* volumeIcon_ = nullptr;
    QSlider* volumeSlider_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QToolButton* closeButton_ = nullptr;

    TPlayableEnclosure current_;
    // The media reached a state with a known position; until then nothing is kept.
    bool loaded_ = false;
    bool failed_ = false;
    // Where to go once the media can seek; -1 when done (or nothing to do).
    std::int64_t pendingResumeMs_ = -1;
    // Positions kept this run: a kept position may still wait in the statement sink, so a
    // second play of the same enclosure reads it here first.
    std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>> kept_;
    QString failure_;
};

} // namespace tw
