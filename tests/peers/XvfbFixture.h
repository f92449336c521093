#pragma once

#include "peers/ScopedEnvironment.h"

#include <QProcess>
#include <QSize>
#include <QString>

#include <memory>

namespace tarn::test {

// A private Xvfb server on a free display number, started and stopped by the
// fixture. start() points DISPLAY at it for the rest of the fixture's life.
class XvfbFixture {
public:
    XvfbFixture() = default;
    ~XvfbFixture();
    XvfbFixture(const XvfbFixture &) = delete;
    XvfbFixture &operator=(const XvfbFixture &) = delete;

    // False (see log()) when Xvfb is missing or does not come up in time.
    // The screen is 24 bits deep.
    bool start(int timeoutMs = 20000, QSize screenSize = QSize(320, 240));
    void stop();
    bool isRunning() const;

    QString display() const { return m_display; }
    QString log() const { return m_log; }

private:
    std::unique_ptr<QProcess> m_process;
    QString m_display;
    QString m_log;
    ScopedEnvironment m_environment;
};

} // namespace tarn::test
