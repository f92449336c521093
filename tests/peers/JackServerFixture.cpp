#include "peers/JackServerFixture.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QStandardPaths>

#include <jack/jack.h>
#include <sys/prctl.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

namespace tarn::test {

namespace {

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

    jack_set_error_function(jackMessage);
    jack_set_info_function(jackMessage);
    m_environment.set("JACK_DEFAULT_SERVER", m_name.toUtf8());
    m_environment.set("JACK_NO_AUDIO_RESERVATION", "1");

    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // A test that crashes or times out must not leave its server behind.
    m_process->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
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
    while (!m_client && !deadline.hasExpired() && m_process->state() == QProcess::Running) {
        jack_status_t status{};
        m_client = jack_client_open("tarn_fixture", jack_options_t(JackNoStartServer | JackServerName), &status,
                                    server.constData());
        if (!m_client)
            m_process->waitForFinished(50); // a short poll; returns early if jackd dies
    }
    quietJack = false;
    if (!m_client || jack_activate(m_client) != 0) {
        stop();
        return false;
    }
    return true;
}

void JackServerFixture::stop()
{
    if (m_client) {
        jack_client_close(m_client);
        m_client = nullptr;
    }
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(10000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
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

QString JackServerFixture::log() const
{
    return m_process ? QString::fromLocal8Bit(m_process->readAll()) : QString();
}

QStringList JackServerFixture::ports(const QString &pattern, bool outputs) const
{
    QStringList names;
    if (!m_client)
        return names;
    const QByteArray regex = pattern.toUtf8();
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
    return result == 0 || result == EEXIST;
}

bool JackServerFixture::disconnectPorts(const QString &from, const QString &to)
{
    return m_client && jack_disconnect(m_client, from.toUtf8().constData(), to.toUtf8().constData()) == 0;
}

bool JackServerFixture::connectLoopback(const QString &client)
{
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
    for (int i = 0; i < outs.size(); ++i)
        ok = connectPorts(outs.at(i), ins.at(qMin(i, int(ins.size()) - 1))) && ok;
    return ok;
}

} // namespace tarn::test
