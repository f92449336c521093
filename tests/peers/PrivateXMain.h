#pragma once

#include "peers/XvfbFixture.h"
#include "peers/XlibForQt.h"

#include <QApplication>
#include <QSize>
#include <QTest>

#include <cstdio>

namespace tarn::test {

// The main function of a test whose windows run on an X server of its own
// (xcb, not offscreen): starts Xvfb, then the application and the test.
template <typename Test>
int runOnPrivateXServer(int argc, char **argv)
{
    XvfbFixture xvfb;
    if (!xvfb.start(20000, QSize(1280, 800))) {
        std::fprintf(stderr, "FAIL: Xvfb did not start: %s\n", qPrintable(xvfb.log()));
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    // A window that went away between a request and its answer is no failure of the program's.
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    QApplication app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace tarn::test
