/*
 * Turns SIGTERM and SIGINT into a quit of the Qt event loop through a socket pair. The handler
 * writes the signal number into one end, and a socket notifier on the other end reads it on the
 * main thread and calls quit. The handler also puts back the default actions, so a second signal
 * ends the process the default way. An open pipe marks setup as done, so a later call returns at
 * once.
 */
#include "app/QuitSignals.h"

#include <QCoreApplication>
#include <QDebug>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace tarn::app {

#ifdef Q_OS_UNIX

namespace {

// The handler only writes the signal number here; the event loop reads it.
int signalPipe[2] = {-1, -1};

void restoreDefaultActions()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void onTerminationSignal(int signalNumber)
{
    // write may change errno, and the code the signal interrupted may be reading errno.
    const int savedErrno = errno;
    const char byte = char(signalNumber);
    (void)!::write(signalPipe[1], &byte, 1);
    restoreDefaultActions();
    errno = savedErrno;
}

} // namespace

void quitOnTerminationSignals()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || signalPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        qWarning() << "Termination signals keep their default action: no signal pipe";
        return;
    }
    ::fcntl(signalPipe[1], F_SETFL, ::fcntl(signalPipe[1], F_GETFL) | O_NONBLOCK);

    auto *notifier = new QSocketNotifier(qintptr(signalPipe[0]), QSocketNotifier::Read, application);
    QObject::connect(notifier, &QSocketNotifier::activated, application, [notifier] {
        char byte = 0;
        if (::read(signalPipe[0], &byte, 1) != 1)
            return;
        // Turned off after the first byte, so later bytes never start a second quit.
        notifier->setEnabled(false);
        qInfo() << "Signal" << int(byte) << "received: quitting";
        QCoreApplication::quit();
    });

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

#else

void quitOnTerminationSignals()
{
}

#endif

} // namespace tarn::app
