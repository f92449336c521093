#pragma once

#include <QHash>
#include <QMediaPlayer>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QUrl>

class QAudioOutput;
class QThread;
class QTimer;

namespace tarn::ui {

// The media player of the UI sounds and its audio output, on the sound
// thread. Every call into them runs there: changing a player's source, or
// stopping or deleting it, tears down its audio pipeline, which waits for the
// sound server without a bound (a stalled PulseAudio server holds it for as
// long as the stall lasts).
//
// Each sound gets a new player and output, which take the place of the ones
// before. A player given another sound after one has played reports it
// played while, at times, nothing reaches the output: the same sound again
// after a seek back to its beginning (or a stop and a new play), another
// sound whose pipeline is re-linked for it (the more often the busier the
// machine), any sound after one that failed to load. A sound asked for while
// the player still builds or starts its pipeline waits until it has (taking
// it down then would first wait for that as well); of the sounds asked for
// meanwhile only the last one plays.
class UiSoundPlayer : public QObject {
    Q_OBJECT

public:
    // preparedSound: loaded (not played) as the thread starts, so that the
    // first sound asked for does not wait for the media framework, its
    // decoder and the sound server's connection to be set up.
    UiSoundPlayer(const QString &cacheFolder, const QUrl &preparedSound);
    ~UiSoundPlayer() override;

    // Any thread: the sound to play next at the volume (0 to 1), from its
    // beginning, in place of the sound playing and of any sound asked for
    // before that has not started yet.
    void request(const QUrl &sound, float volume);

Q_SIGNALS:
    // What the media player does, told on the sound thread as it happens
    // (tests follow it through direct connections).
    void sourceChanged(const QUrl &source);
    void playbackStateChanged(QMediaPlayer::PlaybackState state, const QUrl &source);
    void mediaStatusChanged(QMediaPlayer::MediaStatus status, const QUrl &source);

private:
    friend class UiSounds;
    // Sound thread: the player and its output, and the prepared sound.
    void setUp();
    // Sound thread: a new player and output in place of the ones before.
    void makePlayer();
    // Sound thread: gives the player the sound last asked for, once it can take it.
    void startPending();
    // Sound thread: the player and its output go, then the thread's event loop ends.
    void shutDown();
    // Any thread: no sound asked for from now on is played.
    void drop();
    // The file the player is given for a sound.
    QUrl playableSound(const QUrl &sound);

    const QString m_cacheFolder;
    const QUrl m_preparedSound;
    // The sound thread's own.
    QAudioOutput *m_output = nullptr;
    QMediaPlayer *m_player = nullptr;
    QTimer *m_settleGuard = nullptr;
    bool m_settleGuardExpired = false;
    QHash<QUrl, QUrl> m_playable;

    // The request, set from any thread.
    QMutex m_requestMutex;
    QUrl m_requested;
    float m_requestedVolume = 0.0f;
    bool m_requestPending = false;
    bool m_dropped = false;
};

// The window's side of the UI sounds: starts the sound thread with its
// player, and posts the requests to it. Nothing here waits for the sound
// server.
class UiSounds {
public:
    UiSounds(const QString &cacheFolder, const QUrl &preparedSound);
    // Ends the sound thread, waiting for it a short while at most: a thread
    // held by a stalled sound server is logged and left to end by itself once
    // the server runs again (or with the process).
    ~UiSounds();
    UiSounds(const UiSounds &) = delete;
    UiSounds &operator=(const UiSounds &) = delete;

    void play(const QUrl &sound, float volume);

    // The player on the sound thread; its signals come from there.
    UiSoundPlayer *player() const { return m_player; }

    // How long the end waits for the sound thread.
    static constexpr int endWaitMs = 300;

private:
    QThread *m_thread = nullptr;
    UiSoundPlayer *m_player = nullptr;
};

} // namespace tarn::ui
