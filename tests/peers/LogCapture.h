#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace tarn::test {

// Records the text of every log message while it lives and passes each message
// on to the handler installed before it. Safe to log into from any thread.
// Only one capture is active at a time; it restores the previous handler when destroyed.
class LogCapture {
public:
    // forwardDebug false keeps debug messages out of the test output (they are still recorded).
    explicit LogCapture(bool forwardDebug = true);
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    // Number of recorded messages that contain the text.
    int count(const QString &part) const;
    bool contains(const QString &part) const { return count(part) > 0; }
    // Messages of warning level or worse.
    QStringList warnings() const;
    // Index of the last message equal to the line, or -1.
    int lastIndexOf(const QString &line) const;
    void clear();

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);

    QtMessageHandler m_previous = nullptr;
    bool m_forwardDebug = true;
    mutable QMutex m_mutex;
    QStringList m_lines;
    QStringList m_warnings;
};

} // namespace tarn::test
