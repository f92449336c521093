/*
 * Exercises the logging module's line formatter, message handler, log file opening and folder
 * pruning through QtTest. init installs messageHandler before each test and cleanup puts the
 * previous handler back and closes logFile under logMutex, so each test starts with Qt messages
 * routed through the handler and no file open. Tests that write call openLogFile first, and
 * messages sent before that are expected to be dropped. Written files are read back with readLines
 * and matched against linePattern, which fixes the layout of timestamp, level word, source file
 * name, line number and message.
 */
#include "core/Logging.h"

#include "peers/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <thread>
#include <vector>

#include <sys/stat.h>

using namespace tarn::logging;

namespace {

// Returns the file's non-empty lines, or an empty list when the file can't be opened; skipping
// empty parts keeps a trailing newline from adding an extra element.
QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Files with modification times one minute apart; index 0 is the oldest.
void makeAgedFiles(const QString &folder, int count)
{
    // Based a day in the past so every file is older than the log the test opens next; with count
    // 3 the names are old-00.txt, old-01.log and old-02.txt, so pruning is checked across both
    // suffixes.
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    for (int i = 0; i < count; ++i) {
        QFile file(QDir(folder).filePath(QStringLiteral("old-%1.%2").arg(i, 2, 10, QLatin1Char('0'))
                                             .arg(i % 2 ? QStringLiteral("log") : QStringLiteral("txt"))));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.setFileTime(base.addSecs(60 * i), QFileDevice::FileModificationTime));
    }
}

// Anchored pattern for one written line: a 23-character local timestamp, the five-character level
// word (INFO and WARN padded with a space) as capture 1, this file's name and line, and the
// message after " - " as capture 2.
const QRegularExpression linePattern(
    QStringLiteral(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \| (DEBUG|INFO |WARN |ERROR|FATAL) \| )"
                   R"(tst_Logging\.cpp:\d+ - (.*)$)"));

} // namespace

class tst_Logging : public QObject {
    Q_OBJECT

private:
    // Handler that was active before init, put back in cleanup.
    QtMessageHandler m_previous = nullptr;

private Q_SLOTS:
    void init() { m_previous = qInstallMessageHandler(messageHandler); }

    void cleanup()
    {
        qInstallMessageHandler(m_previous);
        // logMutex guards logFile; closing it here means the next test starts with no log open.
        std::lock_guard lock(logMutex);
        logFile.close();
    }

    void format_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("word");
        QTest::newRow("debug") << int(QtDebugMsg) << "DEBUG";
        QTest::newRow("info") << int(QtInfoMsg) << "INFO ";
        QTest::newRow("warning") << int(QtWarningMsg) << "WARN ";
        QTest::newRow("critical") << int(QtCriticalMsg) << "ERROR";
        QTest::newRow("fatal") << int(QtFatalMsg) << "FATAL";
        // 42 is no QtMsgType value, and the row expects an empty level word, giving " |  | " in
        // the line.
        QTest::newRow("outside the table") << 42 << "";
    }

    void format()
    {
        QFETCH(int, type);
        QFETCH(QString, word);
        const QMessageLogContext context("/home/build/src/fsd/FsdClient.cpp", 218, "f", "default");
        // The timestamp is bracketed by two readings in the same format; since the format is
        // fixed-width and zero-padded, plain string comparison orders them like times.
        const QString before = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        const QString line = formatLogMessage(QtMsgType(type), context, QStringLiteral("connected"));
        const QString after = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));

        // 23 characters is the width of the yyyy-MM-dd HH:mm:ss.zzz stamp; the rest must show that
        // only the base name of the context file survives, /home/build/src/fsd/FsdClient.cpp
        // becoming FsdClient.cpp:218.
        const QString time = line.left(23);
        QVERIFY2(time >= before && time <= after, qPrintable(line)); // local time
        QCOMPARE(line.mid(23), QStringLiteral(" | %1 | FsdClient.cpp:218 - connected").arg(word));
    }

    void formatSourceEdgeCases_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("tail");
        QTest::newRow("no context") << QByteArray() << 0 << "hello" << "unknown:0 - hello";
        QTest::newRow("windows path") << QByteArray(R"(C:\src\voice\VoiceClient.cpp)") << 7 << "x"
                                      << "VoiceClient.cpp:7 - x";
        QTest::newRow("percent digits stay") << QByteArray("a.cpp") << 1 << "50%1 done %2 %%3"
                                             << "a.cpp:1 - 50%1 done %2 %%3";
        QTest::newRow("multi-line message") << QByteArray("b.cpp") << 2 << "one\ntwo" << "b.cpp:2 - one\ntwo";
    }

    void formatSourceEdgeCases()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, line);
        QFETCH(QString, message);
        QFETCH(QString, tail);
        // An empty QByteArray becomes a null file pointer, the case where Qt supplies no context;
        // function and category are null in every row.
        const QMessageLogContext context(file.isEmpty() ? nullptr : file.constData(), line, nullptr, nullptr);
        QVERIFY(formatLogMessage(QtInfoMsg, context, message).endsWith(QStringLiteral(" | INFO  | ") + tail));
    }

    void writesOnlyOnceOpen()
    {
        const QString folder = tarn::test::makeEmptyDirectory(QStringLiteral("write"));
        const QString path = QDir(folder).filePath(QStringLiteral("nested/logs/run.log"));
        // Sent while no file is open; the count of two lines below proves it was dropped rather
        // than held back.
        qInfo() << "lost before the file is open";
        openLogFile(path); // creates the missing folders

        // noquote with a literal %1 checks that the text is written verbatim, not treated as a
        // format string.
        qWarning().noquote() << QStringLiteral("disk %1% full");
        // Without noquote, QDebug joins the parts with spaces and quotes the QString, giving value
        // 5 "text".
        qInfo() << "value" << 5 << QStringLiteral("text");
        const QStringList lines = readLines(path);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(linePattern.match(lines.at(0)).hasMatch(), qPrintable(lines.at(0)));
        QVERIFY(lines.at(0).contains(QStringLiteral("| WARN  | ")));
        QVERIFY(lines.at(0).endsWith(QStringLiteral(" - disk %1% full")));
        QVERIFY(lines.at(1).endsWith(QStringLiteral(" - value 5 \"text\"")));

        // Opening the same file again appends.
        openLogFile(path);
        // The third line proves the second open appended rather than truncated.
        qDebug("again");
        QCOMPARE(readLines(path).size(), 3);
    }

    void folderThatCannotBeMadeLeavesLoggingOff()
    {
        const QString folder = tarn::test::makeEmptyDirectory(QStringLiteral("blocked"));
        // A regular file named file makes any folder path through it impossible to create.
        QFile blocker(QDir(folder).filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        // The parent would have to live inside a regular file: no folder, no log, no fatal.
        openLogFile(QDir(folder).filePath(QStringLiteral("file/logs/run.log")));
        // Must neither crash nor reach a file; the check below reads logFile under logMutex.
        qInfo("dropped");
        std::lock_guard lock(logMutex);
        QVERIFY(!logFile.isOpen());
    }

    void pruning_data()
    {
        QTest::addColumn<int>("existing");
        QTest::addColumn<int>("kept");
        // With 12 or 10 old files at most nine survive next to new.log; with 9, 5 or none nothing
        // is deleted.
        QTest::newRow("twelve") << 12 << 9;
        QTest::newRow("ten") << 10 << 9;
        QTest::newRow("nine") << 9 << 9;
        QTest::newRow("five") << 5 << 5;
        QTest::newRow("none") << 0 << 0;
    }

    void pruning()
    {
        QFETCH(int, existing);
        QFETCH(int, kept);
        const QString folder = tarn::test::makeEmptyDirectory(QStringLiteral("prune"));
        makeAgedFiles(folder, existing);
        QVERIFY(QDir(folder).mkdir(QStringLiteral("subfolder")));
        // Not regular files: never counted, never deleted.
        const QByteArray fifo = QDir(folder).filePath(QStringLiteral("pipe")).toLocal8Bit();
        // mkfifo returns 0 on success, so a failure to create the pipe fails the test here.
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        QVERIFY(QFile::link(QDir(folder).filePath(QStringLiteral("missing-target")),
                            QDir(folder).filePath(QStringLiteral("broken-link"))));

        openLogFile(QDir(folder).filePath(QStringLiteral("new.log")));

        QDir dir(folder);
        const QStringList files = dir.entryList(QDir::Files, QDir::Name);
        QCOMPARE(files.size(), kept + 1);
        QVERIFY(files.contains(QStringLiteral("new.log")));
        // The newest survive: the oldest `existing - kept` are gone.
        for (int i = 0; i < existing; ++i) {
            // filter matches a substring such as old-03., so exactly one hit means that index
            // survived, whatever its suffix.
            const bool present = files.filter(QStringLiteral("old-%1.").arg(i, 2, 10, QLatin1Char('0'))).size() == 1;
            QCOMPARE(present, i >= existing - kept);
        }
        QVERIFY(dir.exists(QStringLiteral("subfolder")));
        QVERIFY(QFileInfo(QDir(folder).filePath(QStringLiteral("pipe"))).exists());
        QVERIFY(QFileInfo(QDir(folder).filePath(QStringLiteral("broken-link"))).isSymLink());
    }

    void concurrentLinesNeverTear()
    {
        const QString folder = tarn::test::makeEmptyDirectory(QStringLiteral("threads"));
        const QString path = QDir(folder).filePath(QStringLiteral("threads.log"));
        openLogFile(path);

        // Each of the 4 threads writes 500 lines, so 2000 lines are expected.
        constexpr int threads = 4;
        constexpr int perThread = 500;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            // t is captured by value because the loop variable changes while the threads run.
            workers.emplace_back([t] {
                for (int i = 0; i < perThread; ++i)
                    qInfo("thread %d line %d %s", t, i, "padding-padding-padding-padding-padding");
            });
        }
        for (std::thread &worker : workers)
            worker.join();

        const QStringList lines = readLines(path);
        QCOMPARE(lines.size(), threads * perThread);
        const QRegularExpression body(QStringLiteral(R"(^thread (\d) line (\d+) padding-padding-padding-padding-padding$)"));
        // next[t] is the index the next line from thread t must carry; lines of different threads
        // may interleave, but each thread's counter must rise by exactly one.
        QList<int> next(threads, 0);
        for (const QString &line : lines) {
            const auto match = linePattern.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            const auto parts = body.match(match.captured(2));
            QVERIFY2(parts.hasMatch(), qPrintable(line));
            // Each thread's own lines stay in its order.
            const int t = parts.captured(1).toInt();
            QCOMPARE(parts.captured(2).toInt(), next[t]++);
        }
    }
};

// Runs the tests without a GUI application; the moc include supplies the Q_OBJECT code for a class
// declared in a .cpp file.
QTEST_GUILESS_MAIN(tst_Logging)
#include "tst_Logging.moc"
