/*
 * Launches a private Xvfb for a test and points DISPLAY at it. start() runs the server with
 * -displayfd, so Xvfb itself picks a free display and writes its number to stdout. It then waits
 * for that line within the same timeout as the launch and sets DISPLAY through the fixture's
 * environment member. On each failure path the reason goes to m_log and stop() ends the process;
 * the destructor calls stop() as well.
 */
#include "peers/XvfbFixture.h"

#include "peers/TestSupport.h"

#include <QDeadlineTimer>
#include <QStandardPaths>


#include <csignal>

namespace tarn::test {

XvfbFixture::~XvfbFixture()
{
    stop();
}

bool XvfbFixture::start(int timeoutMs, QSize screenSize)
{
    // A second start() while the server runs keeps the same server and display.
    if (isRunning())
        return true;
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        m_log = QStringLiteral("Xvfb not found");
        return false;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setProcessEnvironment(foreignProgramEnvironment());
    // A test that crashes or times out must not leave its server behind.
    m_process->setChildProcessModifier(endsWithTest(SIGTERM));
    // -displayfd 1: Xvfb picks a free display and writes its number to stdout
    // once it accepts clients.
    m_process->start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                            QStringLiteral("%1x%2x24").arg(screenSize.width()).arg(screenSize.height())});
    if (!m_process->waitForStarted(timeoutMs)) {
        m_log = m_process->errorString();
        stop();
        return false;
    }
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray output;
    // Reads until a full line arrives, the deadline passes or the server exits; a server that dies
    // early ends the wait at once.
    while (!output.contains('\n') && !deadline.hasExpired() && m_process->state() == QProcess::Running) {
        m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        output += m_process->readAllStandardOutput();
    }
    bool ok = false;
    // For output "99\n", trimming leaves 99 and DISPLAY becomes ":99". Empty or non-numeric output
    // sends stderr to the log instead.
    const int number = output.trimmed().toInt(&ok);
    if (!ok) {
        m_log = QString::fromLocal8Bit(m_process->readAllStandardError());
        stop();
        return false;
    }
    m_display = QStringLiteral(":%1").arg(number);
    m_environment.set("DISPLAY", m_display.toUtf8());
    return true;
}

void XvfbFixture::stop()
{
    if (m_process)
        stopChildProcess(*m_process);
    m_process.reset();
}

bool XvfbFixture::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

} // namespace tarn::test
