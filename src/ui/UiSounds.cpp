#include "ui/UiSounds.h"

#include "core/ExitGate.h"
#include "platform/SoundServerCheck.h"

#include <QAudioDevice>
#include <QAtomicInt>
#include <QAudioOutput>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMutexLocker>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace tarn::ui {

namespace {
// The player is still building or starting its pipeline: a new source now
// would wait for that first (the first sound of a run loads the decoder as
// well), up to a second or longer.
bool playerSettling(const QMediaPlayer &player)
{
    switch (player.mediaStatus()) {
    case QMediaPlayer::LoadingMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::StalledMedia:
        return true;
    case QMediaPlayer::LoadedMedia:
        return player.playbackState() == QMediaPlayer::PlayingState;
    default:
        return false;
    }
}

qint64 monotonicMs()
{
    return QDeadlineTimer::current().deadline();
}

QAtomicInt runningSoundThreads;

// The sound threads' work as a normal exit of the process sees it: their
// set-up loads the media framework and its plug-ins, a new player its own.
ExitGate &exitGate()
{
    static ExitGate &gate = ExitGate::make("UI sound thread");
    return gate;
}
} // namespace

UiSoundPlayer::UiSoundPlayer(const QString &cacheFolder, const QUrl &preparedSound, int settleGuardMs)
    : m_cacheFolder(cacheFolder)
    , m_preparedSound(preparedSound)
    , m_settleGuardMs(settleGuardMs)
    , m_serverCheck(std::make_unique<platform::SoundServerCheck>())
{
}

UiSoundPlayer::~UiSoundPlayer() = default;

void UiSoundPlayer::request(const QUrl &sound, float volume)
{
    {
        QMutexLocker lock(&m_requestMutex);
        if (m_dropped)
            return;
        m_requested = sound;
        m_requestedVolume = volume;
        m_requestedAt = monotonicMs();
        m_requestPending = true;
    }
    // Requests that pile up while the sound thread waits for the sound
    // server each find the last one.
    QMetaObject::invokeMethod(this, [this] { startPending(); }, Qt::QueuedConnection);
}

QUrl UiSoundPlayer::currentSource() const
{
    return m_player ? m_player->source() : QUrl();
}

QMediaPlayer::MediaStatus UiSoundPlayer::currentStatus() const
{
    return m_player ? m_player->mediaStatus() : QMediaPlayer::NoMedia;
}

void UiSoundPlayer::drop()
{
    QMutexLocker lock(&m_requestMutex);
    m_dropped = true;
    m_requestPending = false;
}

void UiSoundPlayer::setUp()
{
    const ExitGate::Work work(exitGate());
    if (!work)
        return;
    m_settleGuard = new QTimer(this);
    m_settleGuard->setSingleShot(true);
    m_settleGuard->setInterval(m_settleGuardMs);
    connect(m_settleGuard, &QTimer::timeout, this, [this] {
        if (!m_player || !playerSettling(*m_player))
            return;
        qWarning().noquote() << QStringLiteral("UI sounds: the player has not settled within %1 ms; the sound asked "
                                               "for replaces its sound")
                                    .arg(m_settleGuardMs);
        m_settleGuardExpired = true;
        startPending();
    });
    m_playHold = new QTimer(this);
    m_playHold->setSingleShot(true);
    m_playHold->setInterval(playHoldMs);
    connect(m_playHold, &QTimer::timeout, this, &UiSoundPlayer::startPending);
    m_serverAskAgain = new QTimer(this);
    m_serverAskAgain->setSingleShot(true);
    connect(m_serverAskAgain, &QTimer::timeout, this, &UiSoundPlayer::startPending);
    makePlayer();
    {
        QMutexLocker lock(&m_requestMutex);
        if (m_dropped)
            return;
    }
    // Without an output the player is never given a sound: with nothing to
    // hear, it is left alone.
    if (!m_preparedSound.isEmpty() && !QMediaDevices::audioOutputs().isEmpty()) {
        const QUrl playable = playableSound(m_preparedSound);
        // Nothing more is begun once the process exits.
        if (exitGate().exiting())
            return;
        m_player->setSource(playable);
        m_settleGuard->start();
    }
    // A sound asked for while the thread still set up (the media framework's
    // first start, which may take seconds on a busy machine) is timed from
    // here: that wait is the framework's, not a sound server that stalled.
    m_readyAt = monotonicMs();
    startPending();
}

void UiSoundPlayer::makePlayer()
{
    m_settleGuard->stop();
    m_settleGuardExpired = false;
    m_playHold->stop();
    // Taking the one before down may wait for the sound server: on this thread.
    delete m_player;
    m_player = nullptr;
    delete m_output;
    m_output = new QAudioOutput(this);
    QMediaPlayer *player = new QMediaPlayer(this);
    m_player = player;
    player->setAudioOutput(m_output);
    connect(player, &QMediaPlayer::sourceChanged, this, &UiSoundPlayer::sourceChanged);
    connect(player, &QMediaPlayer::playbackStateChanged, this,
            [this, player](QMediaPlayer::PlaybackState state) { emit playbackStateChanged(state, player->source()); });
    connect(player, &QMediaPlayer::mediaStatusChanged, this,
            [this, player](QMediaPlayer::MediaStatus status) { emit mediaStatusChanged(status, player->source()); });
    // A sound asked for while the player was settling starts once it has,
    // after the player has told all of its change.
    connect(player, &QMediaPlayer::mediaStatusChanged, this, &UiSoundPlayer::startPending, Qt::QueuedConnection);
    connect(player, &QMediaPlayer::playbackStateChanged, this, &UiSoundPlayer::startPending, Qt::QueuedConnection);
}

bool UiSoundPlayer::holding() const
{
    if (!m_player || m_settleGuardExpired)
        return false;
    if (playerSettling(*m_player))
        return true;
    // Begun, not yet ended: its first samples may still be on their way to
    // the output.
    return m_player->playbackState() == QMediaPlayer::PlayingState
        && m_player->mediaStatus() == QMediaPlayer::BufferedMedia && m_playHold->isActive();
}

bool UiSoundPlayer::stillWanted(const QUrl &sound, qint64 requestedAt)
{
    bool dropped = false;
    {
        QMutexLocker lock(&m_requestMutex);
        dropped = m_dropped;
    }
    // Nothing more is begun for a window that has ended, or once the process exits.
    if (dropped || exitGate().exiting()) {
        emit soundDropped(sound);
        return false;
    }
    const qint64 age = monotonicMs() - requestedAt;
    if (age <= staleAfterMs)
        return true;
    if (!std::exchange(m_lateLogged, true))
        qWarning().noquote() << QStringLiteral("UI sounds: a sound could not begin within %1 ms of being asked for "
                                               "(the sound server did not answer); sounds this late are not played")
                                    .arg(staleAfterMs);
    emit soundDropped(sound);
    return false;
}

bool UiSoundPlayer::outputReachable()
{
    if (m_serverAnswered || !QMediaDevices::audioOutputs().isEmpty())
        return true;
    // Asked again by the timer.
    if (m_serverAskAgain->isActive())
        return false;
    switch (m_serverCheck->await(serverAnswerWaitMs)) {
    case platform::SoundServerCheck::Answer::Answers:
        if (!std::exchange(m_unlistedOutputLogged, true))
            qWarning().noquote() << QStringLiteral("UI sounds: the media framework lists no audio output while the "
                                                   "sound server answers (it does not look for the server again once it "
                                                   "could not reach it); the sounds play on the server's default output");
        m_serverAnswered = true;
        return true;
    case platform::SoundServerCheck::Answer::Waiting:
        // The thread's other work comes in between.
        m_serverAskAgain->start(0);
        return false;
    case platform::SoundServerCheck::Answer::NoAnswer:
        dropIfStale();
        m_serverAskAgain->start(serverAskAgainMs);
        return false;
    }
    return false;
}

void UiSoundPlayer::dropIfStale()
{
    QUrl sound;
    qint64 requestedAt = 0;
    {
        QMutexLocker lock(&m_requestMutex);
        requestedAt = std::max(m_requestedAt, m_readyAt);
        if (!m_requestPending || monotonicMs() - requestedAt <= staleAfterMs)
            return;
        m_requestPending = false;
        sound = m_requested;
    }
    (void)stillWanted(sound, requestedAt);
}

void UiSoundPlayer::startPending()
{
    const ExitGate::Work work(exitGate());
    if (!work || !m_player || holding())
        return;
    {
        QMutexLocker lock(&m_requestMutex);
        if (!m_requestPending)
            return;
    }
    if (!outputReachable())
        return;
    QUrl sound;
    float volume = 0.0f;
    qint64 requestedAt = 0;
    {
        QMutexLocker lock(&m_requestMutex);
        if (!m_requestPending)
            return;
        m_requestPending = false;
        sound = m_requested;
        volume = m_requestedVolume;
        requestedAt = std::max(m_requestedAt, m_readyAt);
    }
    // The server's answer was for this sound; the next one asks again.
    m_serverAnswered = false;
    if (!stillWanted(sound, requestedAt))
        return;
    emit soundStarting(sound);
    // Each step with the pipeline may wait for the sound server: the sound
    // is still wanted after each, or it is left.
    makePlayer();
    if (!stillWanted(sound, requestedAt))
        return;
    m_output->setVolume(volume);
    const QUrl playable = playableSound(sound);
    if (!stillWanted(sound, requestedAt))
        return;
    m_player->setSource(playable);
    m_settleGuard->start();
    if (!stillWanted(sound, requestedAt))
        return;
    m_lateLogged = false;
    m_playHold->start();
    m_player->play();
}

void UiSoundPlayer::shutDown()
{
    const ExitGate::Work work(exitGate());
    if (!work)
        return;
    // Taking the pipeline down may wait for the sound server: here, not in
    // the thread's end, which the window's end may have to wait for.
    delete m_player;
    m_player = nullptr;
    delete m_output;
    m_output = nullptr;
    m_serverCheck.reset();
    thread()->quit();
}

// A sound compiled into the program is read by the player through its own
// thread, which the player's pipeline changes block meanwhile: up to a second
// each time. A copy on disk the pipeline reads by itself, so each compiled-in
// sound is written once to the cache folder (when it is not there already
// with the same bytes). Where that fails the sound plays from the resources.
QUrl UiSoundPlayer::playableSound(const QUrl &sound)
{
    if (sound.scheme() != QLatin1String("qrc"))
        return sound;
    if (const auto found = m_playable.constFind(sound); found != m_playable.cend())
        return *found;
    QUrl result = sound;
    QFile resource(QLatin1Char(':') + sound.path());
    const QString target = QDir(m_cacheFolder).filePath(QFileInfo(sound.path()).fileName());
    QString failure;
    if (!resource.open(QIODevice::ReadOnly)) {
        failure = resource.errorString();
    } else {
        const QByteArray bytes = resource.readAll();
        QFile existing(target);
        bool written = existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes;
        existing.close();
        if (!written) {
            QSaveFile copy(target);
            if (!QDir().mkpath(m_cacheFolder))
                failure = QStringLiteral("the folder cannot be created");
            else if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size() || !copy.commit())
                failure = copy.errorString();
            written = failure.isEmpty();
        }
        if (written)
            result = QUrl::fromLocalFile(target);
    }
    if (!failure.isEmpty())
        qWarning().noquote() << QStringLiteral("MainWindow: writing the sound %1 to %2 failed: %3; it plays from the "
                                               "program's resources")
                                    .arg(sound.toString(), target, failure);
    m_playable.insert(sound, result);
    return result;
}

UiSounds::UiSounds(const QString &cacheFolder, const QUrl &preparedSound, int settleGuardMs)
    : m_thread(new QThread)
    , m_player(new UiSoundPlayer(cacheFolder, preparedSound, settleGuardMs))
{
    // Before the thread begins its work: an exit from now on waits for it.
    (void)exitGate();
    m_thread->setObjectName(QStringLiteral("UI sounds"));
    m_player->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::started, m_player, &UiSoundPlayer::setUp);
    // What is left goes once the thread has ended: the player's object on
    // its thread, the thread object from the event loop here (the end below
    // deletes it itself when the thread ends in time).
    QObject::connect(m_thread, &QThread::finished, m_player, &QObject::deleteLater);
    QObject::connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    runningSoundThreads.ref();
    QObject::connect(m_thread, &QThread::finished, m_thread, [] { runningSoundThreads.deref(); }, Qt::DirectConnection);
    m_thread->start();
}

UiSounds::~UiSounds()
{
    m_player->drop();
    UiSoundPlayer *player = m_player;
    QMetaObject::invokeMethod(m_player, [player] { player->shutDown(); }, Qt::QueuedConnection);
    if (m_thread->wait(QDeadlineTimer(endWaitMs))) {
        delete m_thread;
        return;
    }
    qWarning().noquote() << QStringLiteral("MainWindow: the UI sound thread has not ended within %1 ms (the sound "
                                           "server does not answer); it is left to end by itself")
                                .arg(endWaitMs);
}

int UiSounds::runningThreads()
{
    return runningSoundThreads.loadAcquire();
}

void UiSounds::play(const QUrl &sound, float volume)
{
    m_player->request(sound, volume);
}

} // namespace tarn::ui
