/*
 * Runs a private pulseaudio server for a test and records what its default output plays. `start`
 * launches the server with only a client socket and a default output, plus an extra input and a
 * headset sink/source pair if asked. The output is either a null sink or a pipe sink, whose pipe a
 * `Device` thread drains in real time into a shared buffer. `pause`, `pauseFor` and `resume` stop
 * and continue the server with signals; while it is paused, `fillPendingConnections` stuffs its
 * listen queue with connections. `PulseOutputRecorder`, created after `start`, takes samples
 * either from `parec` on the sink's monitor or from the `Device` buffer, and turns loud samples
 * into onsets and ends of sounds split by silence gaps.
 */
#include "peers/PulseServerFixture.h"

#include "peers/TestSupport.h"

#include <QAtomicInt>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace tarn::test {

namespace {
// Numbers each fixture's home folder in this process (pulse-0, pulse-1, ...), so two fixtures
// never share a socket or device pipe.
QAtomicInt instances;
}

// State shared between the timer thread of `pauseFor` and `takeBackSelfResume`: `takenBack` is set
// under the mutex so the waiting thread gives up. `resumed` is written by the thread and read only
// after `join`.
struct PulseServerFixture::SelfResume {
    std::mutex mutex;
    std::condition_variable changed;
    bool takenBack = false;
    std::atomic<bool> resumed{false};
    std::thread thread;
};

// The sound card: takes the samples the server writes to its pipe, in real
// time. The pipe is its buffer: the server writes whenever a page of it is
// free, so while the server runs the device finds enough in it.
struct PulseServerFixture::Device {
    // Equal to the recorder's rate, so the pipe sink writes samples at the rate the recorder
    // converts to milliseconds.
    static constexpr int rate = PulseOutputRecorder::sampleRate;
    // Only asked of the kernel; `capacity` holds what the pipe really got.
    static constexpr int bufferBytes = 16384;
    // What nobody has taken is let go after this many samples.
    static constexpr qsizetype keptSamples = 10 * rate;

    // Takes ownership of the pipe's read end and closes it in the destructor. A failed
    // `F_SETPIPE_SZ` is ignored, and a failed `F_GETPIPE_SZ` leaves `capacity` at `bufferBytes`.
    explicit Device(int pipe)
        : fd(pipe)
    {
        (void)::fcntl(fd, F_SETPIPE_SZ, bufferBytes);
        const int size = ::fcntl(fd, F_GETPIPE_SZ);
        if (size > 0)
            capacity = size;
        thread = std::thread([this] { run(); });
    }
    // `ending` is set under the lock so `run`'s wait predicate sees it. The join comes before
    // `close` so the thread never reads a closed or reused descriptor.
    ~Device()
    {
        {
            std::lock_guard lock(mutex);
            ending = true;
        }
        changed.notify_all();
        thread.join();
        ::close(fd);
    }

    // About every 10 ms, plays the samples due since the thread started: `due` = samples that
    // should have played by now minus those already taken. For example, 0.5 s after start with
    // 0.49 s worth taken, `due` is one hundredth of `rate`. Bytes the pipe lacks stay zero
    // (silence), the chunk goes to `played` under the lock, and `lastAtMs` marks when its last
    // sample played.
    void run()
    {
        QElapsedTimer clock;
        clock.start();
        const qint64 startedAtMs = clock.msecsSinceReference();
        qint64 taken = 0;
        QByteArray chunk;
        std::unique_lock lock(mutex);
        while (!changed.wait_for(lock, std::chrono::milliseconds(10), [this] { return ending; })) {
            lock.unlock();
            // Integer arithmetic on the whole elapsed time, not per wakeup, so rounding never
            // builds up over a long run.
            const qint64 due = clock.nsecsElapsed() * rate / 1000000000 - taken;
            if (due > 0) {
                // Two bytes per mono s16le sample, zeroed so any part not read from the pipe is
                // silence.
                chunk.fill('\0', due * 2);
                int available = 0;
                // Bytes waiting in the pipe; an ioctl failure counts as an empty pipe.
                if (::ioctl(fd, FIONREAD, &available) != 0)
                    available = 0;
                // A full pipe short of what is due: this thread came late (a
                // busy machine) and the server waited for it. What it held
                // back comes now; the lateness is no silence.
                if (chunk.size() > available && available >= capacity - pageBytes)
                    chunk.resize(available & ~1);
                // Whole samples only; what the server has not written yet is
                // silence, as an underrun plays.
                if (available > 0) {
                    // Never more than is due and never half a sample. The descriptor is
                    // non-blocking, and a read that fails or returns 0 ends the loop, leaving the
                    // rest zero.
                    const qsizetype wanted = std::min<qsizetype>(chunk.size(), available & ~1);
                    qsizetype got = 0;
                    while (got < wanted) {
                        const ssize_t n = ::read(fd, chunk.data() + got, size_t(wanted - got));
                        if (n <= 0)
                            break;
                        got += n;
                    }
                }
                // `taken` advances by the full `due` even when the chunk was cut short, so the
                // device's clock stays tied to elapsed time.
                taken += due;
            }
            lock.lock();
            if (due > 0) {
                // Only the newest `keptSamples` samples are kept, so a fixture nobody reads from
                // does not grow without bound.
                played += chunk;
                if (played.size() > keptSamples * 2)
                    played.remove(0, played.size() - keptSamples * 2);
                // Time of the last sample taken, in the clock's reference milliseconds. With
                // `taken` equal to one second of samples, it lands just under 1000 ms after
                // `startedAtMs`.
                lastAtMs = startedAtMs + (taken - 1) * 1000 / rate;
            }
        }
    }

    // `played`, `lastAtMs` and `ending` below are shared with the owning fixture and guarded by
    // `mutex`; `fd` and `capacity` are used only by the thread.
    const int fd;
    // The pipe's size; the server writes once a page of it is free.
    int capacity = bufferBytes;
    static constexpr int pageBytes = 4096;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    bool ending = false;
    QByteArray played;
    qint64 lastAtMs = 0;
};

PulseServerFixture::PulseServerFixture(Devices devices)
    : m_devices(devices)
{
}

PulseServerFixture::~PulseServerFixture()
{
    stop();
}

// Returns true at once if the server already runs. Every failure path records a reason in `m_log`
// and calls `stop`, so a failed start leaves no process or device behind.
bool PulseServerFixture::start(int timeoutMs)
{
    if (m_process && m_process->state() == QProcess::Running)
        return true;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (program.isEmpty()) {
        m_log = QStringLiteral("pulseaudio is not installed (scripts/packages.txt lists it)");
        return false;
    }
    // Its own folders, not the user's: no configuration, cookie or other
    // server of the machine's comes into it.
    const QString home = makeEmptyDirectory(QStringLiteral("pulse-%1").arg(instances.fetchAndAddRelaxed(1)));
    const QString runtime = QDir(home).filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    // The runtime folder, which holds the socket, is made accessible to its owner only.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_socket = QDir(runtime).filePath(QStringLiteral("native"));

    // DISPLAY, PULSE_SERVER and the session bus address are removed so the server reaches neither
    // X, D-Bus nor another pulseaudio.
    QProcessEnvironment environment = foreignProgramEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home).filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), QDir(home).filePath(QStringLiteral("state")));
    for (const char *name : {"DISPLAY", "PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS"})
        environment.remove(QString::fromLatin1(name));

    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(environment);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // A test that crashes or times out must not leave its server behind. Not
    // SIGTERM: a server the test paused would not take it, and stay stopped
    // for good; it has nothing outside the test's folder to clean up.
    m_process->setChildProcessModifier(endsWithTest(SIGKILL));
    // The device's pipe, made by the server.
    const QString devicePipe = QDir(home).filePath(QStringLiteral("device"));
    // The trailing space lets the sink name and description below be appended to either module's
    // arguments.
    const QString output = m_output == Output::Device
        ? QStringLiteral("module-pipe-sink file=%1 format=s16le rate=%2 channels=1 ").arg(devicePipe).arg(Device::rate)
        : QStringLiteral("module-null-sink ");
    // -n: none of the machine's default modules (no sound card, no X11, no
    // D-Bus), only the socket and the outputs. At the info level the server
    // logs each stream it creates, and on which device.
    QStringList arguments{QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                          QStringLiteral("--use-pid-file=no"), QStringLiteral("--exit-idle-time=-1"),
                          QStringLiteral("--log-target=stderr"), QStringLiteral("--log-level=info"),
                          QStringLiteral("-L"),
                          QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(m_socket),
                          QStringLiteral("-L"),
                          output
                              + QStringLiteral("sink_name=tarn_output "
                                               "sink_properties=device.description=TarnTestOutput")};
    // An extra input, and a headset sink and source whose names come from `headsetOutput` and
    // `headsetInput`.
    if (m_devices == Devices::OutputAndHeadset) {
        // Loaded after the default ones, which stay the default (checked below).
        arguments << QStringLiteral("-L")
                  << QStringLiteral("module-null-source source_name=tarn_input description=TarnTestInput")
                  << QStringLiteral("-L")
                  << QStringLiteral("module-null-sink sink_name=%1 sink_properties=device.description=TarnHeadset")
                         .arg(headsetOutput())
                  << QStringLiteral("-L")
                  << QStringLiteral("module-null-source source_name=%1 description=TarnHeadsetMicrophone")
                         .arg(headsetInput());
    }
    m_process->start(program, arguments);
    if (!m_process->waitForStarted(timeoutMs)) {
        m_log = m_process->errorString();
        stop();
        return false;
    }
    // It serves once its socket accepts a connection.
    const QDeadlineTimer deadline(timeoutMs);
    // Each probe waits up to 200 ms, then 20 ms more. The loop also ends if the server exits, so a
    // crash is reported at once rather than at the deadline.
    bool accepting = false;
    while (!accepting && !deadline.hasExpired() && m_process->state() == QProcess::Running) {
        QLocalSocket probe;
        probe.connectToServer(m_socket);
        accepting = probe.waitForConnected(200);
        if (!accepting)
            QThread::msleep(20);
    }
    if (!accepting) {
        // Pulls whatever the server printed into the buffer so `readAll` can put it in the log.
        m_process->waitForReadyRead(0);
        m_log = QStringLiteral("pulseaudio did not accept clients: ") + QString::fromLocal8Bit(m_process->readAll());
        stop();
        return false;
    }
    // Sets the defaults with pactl, then checks them with `pactl info`. Without pactl the answer
    // is empty, so the check fails and the log says it is not installed.
    if (m_devices == Devices::OutputAndHeadset) {
        // The headset must not be what "default" and "pulse" reach.
        const QString pactl = QStandardPaths::findExecutable(QStringLiteral("pactl"));
        QProcess info;
        QProcessEnvironment clientEnvironment = foreignProgramEnvironment();
        clientEnvironment.insert(QStringLiteral("PULSE_SERVER"), server());
        info.setProcessEnvironment(clientEnvironment);
        if (!pactl.isEmpty()) {
            for (const auto &[command, device] : {std::pair{"set-default-sink", "tarn_output"},
                                                  std::pair{"set-default-source", "tarn_input"}}) {
                info.start(pactl, {QLatin1String(command), QLatin1String(device)});
                info.waitForFinished(timeoutMs);
            }
            info.start(pactl, {QStringLiteral("info")});
            info.waitForFinished(timeoutMs);
        }
        const QString answer = QString::fromLocal8Bit(info.readAllStandardOutput());
        if (!answer.contains(QStringLiteral("Default Sink: tarn_output"))
            || !answer.contains(QStringLiteral("Default Source: tarn_input"))) {
            m_log = QStringLiteral("the headset server's defaults are not tarn_output/tarn_input (pactl: %1): %2")
                        .arg(pactl.isEmpty() ? QStringLiteral("not installed") : pactl, answer);
            stop();
            return false;
        }
    }
    // Shares the deadline with the socket wait. A FIFO opened for reading with `O_NONBLOCK` opens
    // even before a writer exists, so the loop waits only for the pipe to appear.
    if (m_output == Output::Device) {
        int pipe = -1;
        while (pipe < 0 && !deadline.hasExpired() && m_process->state() == QProcess::Running) {
            pipe = ::open(QFile::encodeName(devicePipe).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (pipe < 0)
                QThread::msleep(20);
        }
        if (pipe < 0) {
            m_process->waitForReadyRead(0);
            m_log = QStringLiteral("pulseaudio made no device pipe: ") + QString::fromLocal8Bit(m_process->readAll());
            stop();
            return false;
        }
        // The `Device` now owns the descriptor.
        m_device = std::make_unique<Device>(pipe);
    }
    return true;
}

// Each call adds the server's new output to `m_serverOutput` and rescans all of it, so the list
// holds every stream since start, in order. A server "input" is a client playing, so it is
// reported as "playback"; the example line gives "capture tarn_input".
QStringList PulseServerFixture::alsaStreamsOpened()
{
    if (m_process) {
        m_process->waitForReadyRead(0);
        m_serverOutput += QString::fromLocal8Bit(m_process->readAll());
    }
    // "Created output 3 "ALSA Capture" on tarn_input with sample spec ..."
    static const QRegularExpression created(
        QStringLiteral("Created (input|output) \\d+ \"ALSA (Playback|Capture)\" on (\\S+) with"));
    QStringList streams;
    auto matches = created.globalMatch(m_serverOutput);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        streams << QStringLiteral("%1 %2").arg(match.captured(1) == QLatin1String("input") ? QStringLiteral("playback")
                                                                                          : QStringLiteral("capture"),
                                               match.captured(3));
    }
    return streams;
}

// Pending connections are closed only after `resume`, so a paused server never holds closed
// connections it cannot answer. The device goes last, once nothing writes to its pipe.
void PulseServerFixture::stop()
{
    // A stopped server would not take its end.
    resume();
    releasePendingConnections();
    if (m_process)
        stopChildProcess(*m_process);
    m_process.reset();
    m_device.reset();
}

// Hands over and empties the device's buffer, so each sample is returned once. Without a device it
// returns an empty `Played`.
PulseServerFixture::Played PulseServerFixture::takePlayed() const
{
    Played result;
    if (!m_device)
        return result;
    std::lock_guard lock(m_device->mutex);
    result.samples = std::exchange(m_device->played, QByteArray());
    result.lastAtMs = m_device->lastAtMs;
    return result;
}

// Any self-resume is taken back first, so its thread cannot continue the server later. `m_paused`
// is set only when the signal was sent; a second `pause` does nothing.
void PulseServerFixture::pause()
{
    takeBackSelfResume();
    if (m_process && m_process->state() == QProcess::Running && !m_paused)
        m_paused = ::kill(pid_t(m_process->processId()), SIGSTOP) == 0;
}

// SIGCONT is sent only if this fixture paused the server; pending connections are then closed for
// the running server to take.
void PulseServerFixture::resume()
{
    takeBackSelfResume();
    if (m_process && m_paused)
        ::kill(pid_t(m_process->processId()), SIGCONT);
    m_paused = false;
    releasePendingConnections();
}

// Only while paused, and returns 0 otherwise. It connects non-blocking sockets until `connect`
// fails (the listen queue is full) or 1000 are made, and returns all it holds, including those
// from earlier calls. `sun_path` stays NUL-terminated because the address is zeroed and the path
// is shorter than it.
int PulseServerFixture::fillPendingConnections()
{
    if (!m_paused)
        return 0;
    const QByteArray path = QFile::encodeName(m_socket);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof(address.sun_path))
        return 0;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // Bounded: the queue of a listening socket holds a few connections.
    for (int i = 0; i < 1000; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
            ::close(fd);
            break;
        }
        m_pendingConnections.append(fd);
    }
    return int(m_pendingConnections.size());
}

void PulseServerFixture::releasePendingConnections()
{
    // The server, running, takes them and finds them closed.
    for (int fd : std::as_const(m_pendingConnections))
        ::close(fd);
    m_pendingConnections.clear();
}

// The thread captures the pid, not the fixture, so it never touches fixture state. `m_paused`
// stays true until `takeBackSelfResume` sees `resumed`.
void PulseServerFixture::pauseFor(int resumeAfterMs)
{
    pause();
    if (!m_paused)
        return;
    m_selfResume = std::make_unique<SelfResume>();
    SelfResume *self = m_selfResume.get();
    const pid_t pid = pid_t(m_process->processId());
    self->thread = std::thread([self, pid, resumeAfterMs] {
        std::unique_lock lock(self->mutex);
        if (self->changed.wait_for(lock, std::chrono::milliseconds(resumeAfterMs), [self] { return self->takenBack; }))
            return;
        ::kill(pid, SIGCONT);
        self->resumed = true;
    });
}

// The join must come before `reset`, since the thread uses the struct until it returns.
void PulseServerFixture::takeBackSelfResume()
{
    if (!m_selfResume)
        return;
    {
        std::lock_guard lock(m_selfResume->mutex);
        m_selfResume->takenBack = true;
    }
    m_selfResume->changed.notify_all();
    m_selfResume->thread.join();
    if (m_selfResume->resumed)
        m_paused = false;
    m_selfResume.reset();
}

// The form PULSE_SERVER takes for a Unix socket.
QString PulseServerFixture::server() const
{
    return QStringLiteral("unix:") + m_socket;
}

PulseOutputRecorder::PulseOutputRecorder(const PulseServerFixture &server)
    : m_server(server.server())
    , m_fixture(&server)
{
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &PulseOutputRecorder::readSamples);
}

PulseOutputRecorder::~PulseOutputRecorder()
{
    // Disconnected first so `readSamples` does not run on a half-destroyed recorder while `parec`
    // is stopped.
    m_process.disconnect(this);
    stopChildProcess(m_process);
}

// With a device, what played before is dropped and a 10 ms timer polls the buffer. The wait calls
// `takeFromDevice` itself, because `msleep` runs no event loop. Without a device, `parec` records
// the sink's monitor.
bool PulseOutputRecorder::start(int timeoutMs)
{
    if (m_fixture->output() == PulseServerFixture::Output::Device) {
        m_clock.start();
        (void)m_fixture->takePlayed();
        m_deviceTimer = new QTimer(this);
        m_deviceTimer->setInterval(10);
        connect(m_deviceTimer, &QTimer::timeout, this, &PulseOutputRecorder::takeFromDevice);
        m_deviceTimer->start();
        const QDeadlineTimer deadline(timeoutMs);
        while (m_samples == 0 && !deadline.hasExpired()) {
            QThread::msleep(20);
            takeFromDevice();
        }
        if (m_samples == 0) {
            m_log = QStringLiteral("the device played nothing");
            return false;
        }
        return true;
    }
    const QString program = QStandardPaths::findExecutable(QStringLiteral("parec"));
    if (program.isEmpty()) {
        m_log = QStringLiteral("parec is not installed (pulseaudio-utils, scripts/packages.txt lists it)");
        return false;
    }
    QProcessEnvironment environment = foreignProgramEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), m_server);
    m_process.setProcessEnvironment(environment);
    m_process.setChildProcessModifier(endsWithTest(SIGTERM));
    // One channel, small fragments: each sample read soon after it was played.
    m_process.start(program, {QStringLiteral("--device=tarn_output.monitor"), QStringLiteral("--raw"),
                              QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(sampleRate),
                              QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=10")});
    // Started before `waitForStarted`, so sample times count from the launch.
    m_clock.start();
    if (!m_process.waitForStarted(timeoutMs)) {
        m_log = m_process.errorString();
        return false;
    }
    // It records once the monitor brings samples (silence while nothing plays).
    const QDeadlineTimer deadline(timeoutMs);
    while (m_samples == 0 && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
        if (m_process.waitForReadyRead(100))
            readSamples();
    }
    if (m_samples == 0) {
        m_log = QStringLiteral("parec brought no samples: ") + QString::fromLocal8Bit(m_process.readAllStandardError());
        return false;
    }
    return true;
}

void PulseOutputRecorder::readSamples()
{
    // An odd trailing byte stays in `m_partial` until its sample's second byte arrives.
    m_partial += m_process.readAllStandardOutput();
    const qsizetype count = m_partial.size() / 2;
    if (count == 0)
        return;
    // The last sample read was played about now.
    takeSamples(m_partial.left(count * 2), m_clock.elapsed());
    m_partial.remove(0, count * 2);
}

void PulseOutputRecorder::takeFromDevice()
{
    // The device's `lastAtMs` is in reference milliseconds; subtracting the recorder clock's
    // reference puts it on the same time base as `parec`'s times.
    const PulseServerFixture::Played played = m_fixture->takePlayed();
    if (!played.samples.isEmpty())
        takeSamples(played.samples, played.lastAtMs - m_clock.msecsSinceReference());
}

// Sample i played at `lastAt - (count-1-i)*1000/sampleRate`. A loud sample opens a new sound if
// none was heard yet or the last loud one is at least `silenceGapMs` older; otherwise it moves the
// current sound's end. `m_ends.last()` always exists, since the first loud sample appends.
void PulseOutputRecorder::takeSamples(const QByteArray &bytes, qint64 lastAt)
{
    const qsizetype count = bytes.size() / 2;
    if (count == 0)
        return;
    // Earlier samples were played before the last by their distance.
    const auto *samples = reinterpret_cast<const qint16 *>(bytes.constData());
    for (qsizetype i = 0; i < count; ++i) {
        if (std::abs(int(samples[i])) <= noiseFloor)
            continue;
        const qint64 at = lastAt - (count - 1 - i) * 1000 / sampleRate;
        if (!m_soundOn || at - m_lastLoudAt >= silenceGapMs) {
            m_onsets.append(at);
            m_ends.append(at);
        }
        m_soundOn = true;
        m_lastLoudAt = at;
        m_ends.last() = at;
    }
    m_samples += count;
    m_lastReadAt = lastAt;
}

bool PulseOutputRecorder::silentFor(qint64 ms) const
{
    // True before any loud sample; `m_soundOn` is never cleared, so later silence is measured from
    // the last loud sample to the last read.
    return !m_soundOn || m_lastReadAt - m_lastLoudAt >= ms;
}

qint64 PulseOutputRecorder::waitForOnset(qint64 since, int timeoutMs)
{
    // The earliest onset at or after `since`, or -1. Onsets are appended in time order.
    const auto first = [&]() -> qint64 {
        for (qint64 onset : m_onsets) {
            if (onset >= since)
                return onset;
        }
        return -1;
    };
    (void)QTest::qWaitFor([&] { return first() >= 0; }, timeoutMs);
    return first();
}

bool PulseOutputRecorder::waitForSilence(qint64 ms, int timeoutMs)
{
    return QTest::qWaitFor([&] { return silentFor(ms); }, timeoutMs);
}

qint64 PulseOutputRecorder::soundLengthMs(qint64 onset) const
{
    const qsizetype index = m_onsets.indexOf(onset);
    // -1 for an unknown onset, or for the latest sound while it could still grow (not yet
    // `silenceGapMs` of silence). A sound of one loud sample has length 0.
    if (index < 0 || (index == m_onsets.size() - 1 && !silentFor(silenceGapMs)))
        return -1;
    return m_ends.at(index) - onset;
}

} // namespace tarn::test
