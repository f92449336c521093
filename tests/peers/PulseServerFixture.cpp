#include "peers/PulseServerFixture.h"

#include "peers/TestSupport.h"

#include <QAtomicInt>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <sys/prctl.h>

#include <csignal>

namespace tarn::test {

namespace {
QAtomicInt instances;
}

PulseServerFixture::~PulseServerFixture()
{
    stop();
}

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
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_socket = QDir(runtime).filePath(QStringLiteral("native"));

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
    // A test that crashes or times out must not leave its server behind.
    m_process->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // -n: none of the machine's default modules (no sound card, no X11, no
    // D-Bus), only the socket and the one output.
    m_process->start(program, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                               QStringLiteral("--use-pid-file=no"), QStringLiteral("--exit-idle-time=-1"),
                               QStringLiteral("--log-target=stderr"), QStringLiteral("--log-level=error"),
                               QStringLiteral("-L"),
                               QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(m_socket),
                               QStringLiteral("-L"),
                               QStringLiteral("module-null-sink sink_name=tarn_output "
                                              "sink_properties=device.description=TarnTestOutput")});
    if (!m_process->waitForStarted(timeoutMs)) {
        m_log = m_process->errorString();
        stop();
        return false;
    }
    // It serves once its socket accepts a connection.
    const QDeadlineTimer deadline(timeoutMs);
    bool accepting = false;
    while (!accepting && !deadline.hasExpired() && m_process->state() == QProcess::Running) {
        QLocalSocket probe;
        probe.connectToServer(m_socket);
        accepting = probe.waitForConnected(200);
        if (!accepting)
            QThread::msleep(20);
    }
    if (!accepting) {
        m_process->waitForReadyRead(0);
        m_log = QStringLiteral("pulseaudio did not accept clients: ") + QString::fromLocal8Bit(m_process->readAll());
        stop();
        return false;
    }
    return true;
}

void PulseServerFixture::stop()
{
    if (m_process)
        stopChildProcess(*m_process);
    m_process.reset();
}

QString PulseServerFixture::server() const
{
    return QStringLiteral("unix:") + m_socket;
}

} // namespace tarn::test
