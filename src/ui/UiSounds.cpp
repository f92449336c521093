#include "ui/UiSounds.h"

#include <QAudioDevice>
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

namespace tarn::ui {

namespace {
// A player that has not settled after this long is taken as stuck: the sound
// asked for replaces its sound all the same rather than never playing.
constexpr int settleGuardMs = 10000;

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
} // namespace

UiSoundPlayer::UiSoundPlayer(const QString &cacheFolder, const QUrl &preparedSound)
    : m_cacheFolder(cacheFolder)
    , m_preparedSound(preparedSound)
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
        m_requestPending = true;
    }
    // Requests that pile up while the sound thread waits for the sound
    // server each find the last one.
    QMetaObject::invokeMethod(this, [this] { startPending(); }, Qt::QueuedConnection);
}

void UiSoundPlayer::drop()
{
    QMutexLocker lock(&m_requestMutex);
    m_dropped = true;
    m_requestPending = false;
}

void UiSoundPlayer::setUp()
{
    m_settleGuard = new QTimer(this);
    m_settleGuard->setSingleShot(true);
    m_settleGuard->setInterval(settleGuardMs);
    connect(m_settleGuard, &QTimer::timeout, this, [this] {
        if (!m_player || !playerSettling(*m_player))
            return;
        qWarning().noquote() << QStringLiteral("UI sounds: the player has not settled within %1 ms; the sound asked "
                                               "for replaces its sound")
                                    .arg(settleGuardMs);
        m_settleGuardExpired = true;
        startPending();
    });
    makePlayer();
    // Without an output the player is never given a sound: with nothing to
    // hear, it is left alone.
    if (!m_preparedSound.isEmpty() && !QMediaDevices::audioOutputs().isEmpty())
        m_player->setSource(playableSound(m_preparedSound));
    startPending();
}

void UiSoundPlayer::makePlayer()
{
    // Taking the one before down may wait for the sound server: on this thread.
    delete m_player;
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

void UiSoundPlayer::startPending()
{
    if (!m_player)
        return;
    const bool settling = playerSettling(*m_player) && !m_settleGuardExpired;
    QUrl sound;
    float volume = 0.0f;
    {
        QMutexLocker lock(&m_requestMutex);
        if (!m_requestPending)
            return;
        if (!settling) {
            m_requestPending = false;
            sound = m_requested;
            volume = m_requestedVolume;
        }
    }
    if (settling) {
        if (!m_settleGuard->isActive())
            m_settleGuard->start();
        return;
    }
    m_settleGuard->stop();
    m_settleGuardExpired = false;
    if (QMediaDevices::audioOutputs().isEmpty())
        return;
    makePlayer();
    m_output->setVolume(volume);
    m_player->setSource(playableSound(sound));
    m_player->play();
}

void UiSoundPlayer::shutDown()
{
    // Taking the pipeline down may wait for the sound server: here, not in
    // the thread's end, which the window's end may have to wait for.
    delete m_player;
    m_player = nullptr;
    delete m_output;
    m_output = nullptr;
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

UiSounds::UiSounds(const QString &cacheFolder, const QUrl &preparedSound)
    : m_thread(new QThread)
    , m_player(new UiSoundPlayer(cacheFolder, preparedSound))
{
    m_thread->setObjectName(QStringLiteral("UI sounds"));
    m_player->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::started, m_player, &UiSoundPlayer::setUp);
    // What is left goes once the thread has ended: the player's object on
    // its thread, the thread object from the event loop here (the end below
    // deletes it itself when the thread ends in time).
    QObject::connect(m_thread, &QThread::finished, m_player, &QObject::deleteLater);
    QObject::connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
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

void UiSounds::play(const QUrl &sound, float volume)
{
    m_player->request(sound, volume);
}

} // namespace tarn::ui
