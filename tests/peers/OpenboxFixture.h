#pragma once

#include <QPoint>
#include <QProcess>
#include <QString>

namespace tarn::test {

// Debian's openbox in its default configuration on the X server that DISPLAY
// names (an XvfbFixture's): click to focus, and on every press into a window
// it gives that top-level window the input focus, also when it has it already.
// Stopped with the fixture (or with the test process).
//
// The static helpers ask the window manager what a pilot asks of it through a
// window's title bar or a task bar, by the desktop conventions openbox follows,
// and read back what it did.
class OpenboxFixture {
public:
    OpenboxFixture() = default;
    ~OpenboxFixture();
    OpenboxFixture(const OpenboxFixture &) = delete;
    OpenboxFixture &operator=(const OpenboxFixture &) = delete;

    // False (see log()) when openbox is missing or does not take the display.
    bool start();
    QString log() const { return m_log; }
    // What openbox printed so far.
    QString output();

    // Waits until openbox has taken a newly shown window on and made it the
    // active one, as it does with every new window.
    static bool waitUntilActive(unsigned long window, int timeoutMs = 10000);
    // A task bar asks for a window to be activated (and so restored).
    static void requestActivation(unsigned long window);
    // The close button of the window's title bar: openbox asks the window to
    // close (WM_DELETE_WINDOW).
    static void requestClose(unsigned long window);
    // The minimise button: the window is iconified.
    static void requestMinimise(unsigned long window);
    // Whether the window manager holds the window iconified (its WM_STATE).
    static bool isMinimised(unsigned long window);
    // Whether the window is mapped and can be seen (not iconified, not gone).
    static bool isViewable(unsigned long window);
    // A click of the X server's own pointer (XTest), as a hand's.
    static void click(QPoint global);

private:
    QProcess m_process;
    QString m_log;
};

} // namespace tarn::test
