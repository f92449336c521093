/*
 * Runs a private jackd with the dummy driver as a child process and keeps one JACK client of its
 * own on it, which lists, connects and disconnects ports and records audio. start() names the
 * server in the environment, launches jackd, polls until the client opens and then activates it
 * with process() as its real-time callback. Recording shares a buffer between the test thread and
 * process() through a mutex that the callback only tries, an atomic sample count and an atomic
 * flag.
 */
#include "peers/JackServerFixture.h"

#include "peers/TestSupport.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QStandardPaths>

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

namespace tarn::test {

namespace {

// Numbers the fixtures of this process, so each server name "tarn-<pid>-<n>" differs, even with
// several fixtures at once.
QAtomicInt servers;
std::atomic<bool> quietJack{false};

// libjack reports every refused connection while the server is still coming
// up; those attempts are expected and kept off the test output.
void jackMessage(const char *message)
{
    if (!quietJack.load(std::memory_order_relaxed))
        std::fprintf(stderr, "jack: %s\n", message);
}

} // namespace

JackServerFixture::JackServerFixture(int sampleRate, int periodFrames)
    : m_name(QStringLiteral("tarn-%1-%2").arg(QCoreApplication::applicationPid()).arg(servers.fetchAndAddRelaxed(1)))
    , m_sampleRate(sampleRate)
    , m_periodFrames(periodFrames)
{
}

JackServerFixture::~JackServerFixture()
{
    stop();
}

bool JackServerFixture::start(int timeoutMs)
{
    if (isRunning())
        return true;
    const QString jackd = QStandardPaths::findExecutable(QStringLiteral("jackd"));
    if (jackd.isEmpty())
        return false;

    // These handlers are global to libjack, so they also govern messages from every other client
    // in the process.
    jack_set_error_function(jackMessage);
    jack_set_info_function(jackMessage);
    m_environment.set("JACK_DEFAULT_SERVER", m_name.toUtf8());
    m_environment.set("JACK_NO_AUDIO_RESERVATION", "1");

    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setProcessEnvironment(foreignProgramEnvironment());
    // A test that crashes or times out must not leave its server behind.
    m_process->setChildProcessModifier(endsWithTest(SIGTERM));
    // -r: no real-time scheduling, which CI containers do not grant. -t: a
    // client slowed down by a loaded machine gets ten times the usual time to
    // answer the server before it counts as failed.
    m_process->start(jackd, {QStringLiteral("-n"), m_name, QStringLiteral("-r"), QStringLiteral("-t"),
                             QStringLiteral("5000"), QStringLiteral("-d"), QStringLiteral("dummy"), QStringLiteral("-r"),
                             QString::number(m_sampleRate), QStringLiteral("-p"), QString::number(m_periodFrames),
                             QStringLiteral("-C"), QStringLiteral("2"), QStringLiteral("-P"), QStringLiteral("2")});
    if (!m_process->waitForStarted(timeoutMs)) {
        stop();
        return false;
    }

    const QByteArray server = m_name.toUtf8();
    const QDeadlineTimer deadline(timeoutMs);
    quietJack = true;
    // Retries until a client opens, the deadline passes or jackd exits. JackNoStartServer stops
    // libjack from launching a server of its own, and JackServerName makes it use the given name.
    while (!m_client && !deadline.hasExpired() && m_process->state() == QProcess::Running) {
        jack_status_t status{};
        m_client = jack_client_open("tarn_fixture", jack_options_t(JackNoStartServer | JackServerName), &status,
                                    server.constData());
        if (!m_client)
            m_process->waitForFinished(50); // a short poll; returns early if jackd dies
    }
    quietJack = false;
    // The callback is set before jack_activate, as JACK takes a process callback only on an
    // inactive client.
    if (m_client)
        jack_set_process_callback(m_client, &JackServerFixture::process, this);
    // Any failure after launch stops the server too, so a false return leaves no jackd running.
    if (!m_client || jack_activate(m_client) != 0) {
        stop();
        return false;
    }
    return true;
}

void JackServerFixture::stop()
{
    // Clears the flag first so process() copies nothing more; the record port is dropped with the
    // client it belonged to.
    m_recording = false;
    if (m_client) {
        jack_client_close(m_client);
        m_client = nullptr;
        m_recordPort = nullptr;
    }
    if (m_process)
        stopChildProcess(*m_process);
}

bool JackServerFixture::isRunning() const
{
    return m_client && m_process && m_process->state() == QProcess::Running;
}

QString JackServerFixture::serverName() const
{
    return m_name;
}

int JackServerFixture::sampleRate() const
{
    return m_sampleRate;
}

qint64 JackServerFixture::processId() const
{
    return m_process ? m_process->processId() : 0;
}

QString JackServerFixture::log() const
{
    // readAll consumes the output, so each call returns only what jackd printed since the previous
    // call.
    return m_process ? QString::fromLocal8Bit(m_process->readAll()) : QString();
}

QStringList JackServerFixture::ports(const QString &pattern, bool outputs) const
{
    QStringList names;
    if (!m_client)
        return names;
    const QByteArray regex = pattern.toUtf8();
    // An empty pattern passes null, which matches every port; only audio ports of the chosen
    // direction are listed.
    const char **list = jack_get_ports(m_client, regex.isEmpty() ? nullptr : regex.constData(), JACK_DEFAULT_AUDIO_TYPE,
                                       outputs ? JackPortIsOutput : JackPortIsInput);
    if (!list)
        return names;
    for (const char **port = list; *port; ++port)
        names.append(QString::fromUtf8(*port));
    jack_free(list);
    return names;
}

QStringList JackServerFixture::outputPorts(const QString &pattern) const
{
    return ports(pattern, true);
}

QStringList JackServerFixture::inputPorts(const QString &pattern) const
{
    return ports(pattern, false);
}

bool JackServerFixture::connectPorts(const QString &from, const QString &to)
{
    if (!m_client)
        return false;
    const int result = jack_connect(m_client, from.toUtf8().constData(), to.toUtf8().constData());
    // EEXIST means the ports are already connected, which counts as success, so connecting twice
    // is harmless.
    return result == 0 || result == EEXIST;
}

bool JackServerFixture::disconnectPorts(const QString &from, const QString &to)
{
    return m_client && jack_disconnect(m_client, from.toUtf8().constData(), to.toUtf8().constData()) == 0;
}

bool JackServerFixture::connectLoopback(const QString &client)
{
    // Anchored and escaped, so a client "a.b" gives ^a\.b: and matches no port of "axb".
    const QString prefix = QStringLiteral("^%1:").arg(QRegularExpression::escape(client));
    const QStringList outs = outputPorts(prefix);
    const QStringList ins = inputPorts(prefix);
    if (outs.isEmpty() || ins.isEmpty())
        return false;
    for (const QString &port : outs) {
        for (const QString &system : inputPorts(QStringLiteral("^system:")))
            jack_disconnect(m_client, port.toUtf8().constData(), system.toUtf8().constData());
    }
    for (const QString &port : ins) {
        for (const QString &system : outputPorts(QStringLiteral("^system:")))
            jack_disconnect(m_client, system.toUtf8().constData(), port.toUtf8().constData());
    }
    bool ok = true;
    // For two outputs and one input, outputs 0 and 1 both go to input 0; ok comes after the call,
    // so a failure does not skip the rest.
    for (int i = 0; i < outs.size(); ++i)
        ok = connectPorts(outs.at(i), ins.at(qMin(i, int(ins.size()) - 1))) && ok;
    return ok;
}

} // namespace tarn::test

namespace tarn::test {

int JackServerFixture::process(unsigned frames, void *self)
{
    auto *fixture = static_cast<JackServerFixture *>(self);
    // try_to_lock keeps the real-time thread from blocking; a period that finds the lock held, the
    // flag off or no port records nothing.
    std::unique_lock lock(fixture->m_recordMutex, std::try_to_lock);
    if (!lock.owns_lock() || !fixture->m_recording.load(std::memory_order_acquire) || !fixture->m_recordPort)
        return 0;
    const auto *in = static_cast<const float *>(jack_port_get_buffer(fixture->m_recordPort, frames));
    const size_t at = fixture->m_recorded.load(std::memory_order_relaxed);
    // Clamps to the space left: with 960 000 samples, at = 959 500 and 1024 frames, only 500 are
    // copied; a full buffer takes none.
    const size_t n = std::min<size_t>(frames, fixture->m_recordBuffer.size() - at);
    std::copy(in, in + n, fixture->m_recordBuffer.begin() + std::ptrdiff_t(at));
    // Release pairs with the acquire in recording(), so the samples are visible before the new
    // count.
    fixture->m_recorded.store(at + n, std::memory_order_release);
    return 0;
}

bool JackServerFixture::startRecording(const QStringList &ports, int maxSeconds)
{
    if (!m_client)
        return false;
    stopRecording();
    std::lock_guard lock(m_recordMutex);
    if (!m_recordPort) {
        m_recordPort = jack_port_register(m_client, "record", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        if (!m_recordPort)
            return false;
    }
    // sampleRate * maxSeconds samples, e.g. 48000 * 20 = 960 000.
    m_recordBuffer.assign(size_t(m_sampleRate) * size_t(maxSeconds), 0.0f);
    m_recorded = 0;
    const QString target = QString::fromUtf8(jack_port_name(m_recordPort));
    bool ok = true;
    for (const QString &port : ports)
        ok = connectPorts(port, target) && ok;
    m_recordSources = ports;
    // Set last, after the buffer and count are reset; it is set even when some sources failed to
    // connect.
    m_recording.store(true, std::memory_order_release);
    return ok;
}

void JackServerFixture::stopRecording()
{
    // exchange lets only the first call after a start disconnect the sources.
    if (!m_recording.exchange(false) || !m_recordPort)
        return;
    const QString target = QString::fromUtf8(jack_port_name(m_recordPort));
    for (const QString &port : m_recordSources)
        disconnectPorts(port, target);
    m_recordSources.clear();
}

std::vector<float> JackServerFixture::recording() const
{
    // The lock keeps startRecording from reassigning the buffer during the copy.
    std::lock_guard lock(m_recordMutex);
    const size_t n = m_recorded.load(std::memory_order_acquire);
    return std::vector<float>(m_recordBuffer.begin(), m_recordBuffer.begin() + std::ptrdiff_t(n));
}

} // namespace tarn::test
