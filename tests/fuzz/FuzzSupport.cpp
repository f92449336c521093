/*
 * Gives every fuzz target one QCoreApplication and a log handler that drops all output except
 * fatal messages.
 */
#include "FuzzSupport.h"

#include <QCoreApplication>

namespace tarn::fuzz {

namespace {

void quiet(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // A fatal message is printed and aborts, so the fuzzer keeps the input.
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "fatal: %s\n", qPrintable(message));
        std::abort();
    }
}

} // namespace

void setUp()
{
    static const bool done = [] {
        // These are static because QCoreApplication keeps references to argc and argv.
        static int argc = 1;
        static char name[] = "fuzz";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv); // lives for the whole run
        qInstallMessageHandler(quiet);
        return true;
    }();
    (void)done;
}

} // namespace tarn::fuzz
