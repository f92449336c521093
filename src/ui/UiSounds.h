#pragma once

#include "core/Instrumentation.h"

#include <QHash>
#include <QMediaPlayer>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class QAudioOutput;
class QThread;
class QTimer;

namespace tarn::platform {
class SoundServerCheck;
}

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
// the player still builds or starts its pipeline, or plays the sound before
// (which reaches the output only some way into its playing), waits until that
// one has been heard (taking it down earlier would cut it before it reaches
// the output, and would first wait for the pipeline as well); of the sounds
// asked for meanwhile only the last one plays.
//
// A sound that cannot begin soon after it was asked for (the sound server
// stalled meanwhile) is not played at all: it would tell the pilot of
// something long past.
//
// The media framework's list of audio outputs tells whether there is an
// output to play on. On Linux that list comes from a connection of the
// framework's own to PulseAudio, which it gives up on for good when it cannot
// connect while the server stalls; the player then plays on the server's
// default output all the same. So while that list is empty, a sound waits for
// the sound server to answer a connection of the player's own (asked again
// through refusals, platform/SoundServerCheck.h), and plays once it does.
//
// The thread is not joined. A normal exit of the process waits, within its
// budget, for the work the thread is in (its set-up, a sound going to a new
// player), which begins nothing more, and the thread takes no new work from
// then on: the media framework loading its plug-ins while the exit unloads
// the libraries aborts the process (core/ExitGate.h).
class UiSoundPlayer : public QObject {
    Q_OBJECT

public:
    // preparedSound: loaded (not played) as the thread starts, so that the
    // first sound asked for does not wait for the media framework, its
    // decoder and the sound server's connection to be set up.
    // settleGuardMs: how long a player may build or start its pipeline before
    // it is taken as stuck and the sound asked for replaces its sound.
    UiSoundPlayer(const QString &cacheFolder, const QUrl &preparedSound, int settleGuardMs = defaultSettleGuardMs);
    ~UiSoundPlayer() override;

    // Any thread: the sound to play next at the volume (0 to 1), from its
    // beginning, in place of the sound playing (once it has been heard) and
    // of any sound asked for before that has not started yet.
    void request(const QUrl &sound, float volume);

    // Sound thread only: the player's source and its status (an empty source
    // and NoMedia when it has none).
    QUrl currentSource() const;
    QMediaPlayer::MediaStatus currentStatus() const;

    // The budgets below tell a sound server that stalled from a slow machine:
    // an instrumented build's media framework is that much slower.
    static constexpr int defaultSettleGuardMs = int(10000 * instrumentedSlowdown);
    // A sound that has not been given to the player this long after it was
    // asked for is dropped.
    static constexpr int staleAfterMs = int(2000 * instrumentedSlowdown);
    // A sound playing holds the next one until it has ended, this long at most.
    static constexpr int playHoldMs = int(1000 * instrumentedSlowdown);
    // How long the sound thread waits at a time for the sound server to
    // answer (between the waits it takes its other work), and how soon it
    // asks again after a refusal.
    static constexpr int serverAnswerWaitMs = 50;
    static constexpr int serverAskAgainMs = 500;

Q_SIGNALS:
    // What the media player does, told on the sound thread as it happens
    // (tests follow it through direct connections).
    void sourceChanged(const QUrl &source);
    void playbackStateChanged(QMediaPlayer::PlaybackState state, const QUrl &source);
    void mediaStatusChanged(QMediaPlayer::MediaStatus status, const QUrl &source);
    // A sound asked for goes to a new player, which takes the place of the
    // one before (taking that down may wait for the sound server).
    void soundStarting(const QUrl &sound);
    // A sound asked for is not played: it came too late (the sound server
    // stalled meanwhile) or after the window's end.
    void soundDropped(const QUrl &sound);

private:
    friend class UiSounds;
    // Sound thread: the player and its output, and the prepared sound.
    void setUp();
    // Sound thread: a new player and output in place of the ones before.
    void makePlayer();
    // Sound thread: gives the player the sound last asked for, once it can take it.
    void startPending();
    // Sound thread: the player still builds or starts its pipeline, or plays a
    // sound not yet heard to its end.
    bool holding() const;
    // Sound thread: whether there is an output for the sound asked for: one
    // the media framework lists, or else a sound server that answered. While
    // the server's answer is awaited (or asked for again) the sound waits, and
    // goes once it has waited too long.
    bool outputReachable();
    // Sound thread: the sound asked for, when it has waited too long, is dropped.
    void dropIfStale();
    // Sound thread: whether a sound asked for at requestedAt (ms on the
    // monotonic clock) is still to be played; logs a sound dropped as late
    // once per stall.
    bool stillWanted(const QUrl &sound, qint64 requestedAt);
    // Sound thread: the player and its output go, then the thread's event loop ends.
    void shutDown();
    // Any thread: no sound asked for from now on is played.
    void drop();
    // The file the player is given for a sound.
    QUrl playableSound(const QUrl &sound);

    const QString m_cacheFolder;
    const QUrl m_preparedSound;
    const int m_settleGuardMs;
    // The sound thread's own.
    QAudioOutput *m_output = nullptr;
    QMediaPlayer *m_player = nullptr;
    QTimer *m_settleGuard = nullptr;
    bool m_settleGuardExpired = false;
    QTimer *m_playHold = nullptr;
    bool m_lateLogged = false;
    // Whether the sound server answers, asked on a connection of the player's own.
    std::unique_ptr<platform::SoundServerCheck> m_serverCheck;
    // Asks again (through startPending) while the sound waits for an answer.
    QTimer *m_serverAskAgain = nullptr;
    // The server answered for the sound asked for.
    bool m_serverAnswered = false;
    bool m_unlistedOutputLogged = false;
    // When the thread had set up its player (ms on the monotonic clock).
    qint64 m_readyAt = 0;
    QHash<QUrl, QUrl> m_playable;

    // The request, set from any thread.
    mutable QMutex m_requestMutex;
    QUrl m_requested;
    float m_requestedVolume = 0.0f;
    qint64 m_requestedAt = 0;
    bool m_requestPending = false;
    bool m_dropped = false;
};

// The window's side of the UI sounds: starts the sound thread with its
// player, and posts the requests to it. Nothing here waits for the sound
// server.
class UiSounds {
public:
    UiSounds(const QString &cacheFolder, const QUrl &preparedSound,
             int settleGuardMs = UiSoundPlayer::defaultSettleGuardMs);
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
    static constexpr int endWaitMs = int(300 * instrumentedSlowdown);

    // Sound threads of this process that have not ended yet, those left
    // behind by an end that did not wait for them included.
    static int runningThreads();

private:
    QThread *m_thread = nullptr;
    UiSoundPlayer *m_player = nullptr;
};

} // namespace tarn::ui
