/*
 * Tests how raw aircraft type text is turned into designators: the free function
 * designatorCandidates, and SwiftAircraftIcaoService's normalize, suggest, lookup and
 * requestNormalization. The read-only cases share one service that buildReadyStore creates over a
 * small SQLite fixture written into the application's cache folder. The remaining cases build
 * their own service with emptyStore, after deleting that cache, to cover the not-ready path,
 * answers queued to context objects, and a load that completes while a request waits. initTestCase
 * must run first: it points AppConfig and XDG_DATA_HOME at throwaway folders so no real data is
 * read or written.
 */
#include "core/AppConfig.h"
#include "network/AircraftIcaoText.h"
#include "network/SwiftAircraftIcaoService.h"
#include "peers/IcaoFixtures.h"
#include "peers/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

using namespace tarn;
using namespace tarn::network;

namespace QTest {
// Lets QCOMPARE failures print all four fields of a NormalizationResult; QTest takes ownership of
// the qstrdup copy and frees it.
template <>
char *toString(const NormalizationResult &r)
{
    return qstrdup(QStringLiteral("{input %1, designator %2, exact %3, found %4}")
                       .arg(r.input, r.designator, QString::number(r.exact), QString::number(r.found))
                       .toUtf8()
                       .constData());
}
} // namespace QTest

class TestAircraftIcaoNormalization : public QObject {
    Q_OBJECT

private:
    QString m_app;
    // Stays null until buildReadyStore succeeds, so a failed build is retried by the next case
    // that needs the store.
    std::unique_ptr<SwiftAircraftIcaoService> m_service; // see buildReadyStore()

    QString cachePath() const { return QDir(m_app).filePath(QStringLiteral("cache")); }
    QString databasePath() const { return QDir(m_app).filePath(QStringLiteral("cache/swift/aircrafticao.sqlite")); }

    // The store the read-only cases share: built over a freshly written fixture
    // the first time a case asks for it, whatever ran before.
    bool buildReadyStore()
    {
        // Once built, the store is reused, so every read-only case sees exactly the fixture below.
        if (m_service)
            return true;
        // Clears any earlier cache so only the fixture written next can be loaded.
        QDir(cachePath()).removeRecursively();
        QList<AircraftIcaoRecord> records;
        // Ten single-model records get ids 10 to 19; "abc" is stored in lower case and
        // "XA32"/"ZA3" contain a key without starting with it, which the matching cases depend on.
        int id = 10;
        for (const char *designator : {"A32", "A321", "XA32", "ZA3", "A3", "B738", "B737", "C172", "abc", "A20N"})
            records.append(test::icaoRecord(id++, QString::fromLatin1(designator)));
        // The two A320 models go in with id 5 before id 2, so lookup returning 2 first shows its
        // order is not insertion order.
        records.append(test::icaoRecord(5, QStringLiteral("A320"), QStringLiteral("A320-200")));
        records.append(test::icaoRecord(2, QStringLiteral("A320"), QStringLiteral("A320-100")));
        if (!test::writeIcaoDatabase(databasePath(), records, QStringLiteral("fixture-1")))
            return false;
        m_service = std::make_unique<SwiftAircraftIcaoService>();
        // Checking the snapshot label confirms the service loaded this file and not some other
        // data.
        if (m_service->isReady() && m_service->latestSnapshot() == QLatin1StringView("fixture-1"))
            return true;
        m_service.reset();
        return false;
    }

    // A store of its own over an application folder without any type data.
    std::unique_ptr<SwiftAircraftIcaoService> emptyStore() const
    {
        // Deletes the same cache folder the shared fixture lives in, leaving the new service
        // nothing to load.
        QDir(cachePath()).removeRecursively();
        return std::make_unique<SwiftAircraftIcaoService>();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_app = test::makeEmptyDirectory(QStringLiteral("app"));
        // Keeps the per-user copy of the database inside the test's own folder.
        qputenv("XDG_DATA_HOME", test::makeEmptyDirectory(QStringLiteral("xdg")).toUtf8());
        // Must be set before any service is constructed, since the service finds its files through
        // AppConfig.
        AppConfig::setApplicationDirectoryOverride(m_app);
    }

    void cleanupTestCase()
    {
        // Drops the shared service before the test application shuts down.
        m_service.reset();
    }

    void candidates_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("expected");
        // Each expected list gives the candidates in the order they are returned; one-character
        // pieces never appear, and "C-1-7-2-X" shows single characters only count once the
        // separators are removed.
        QTest::newRow("neo suffix") << "A320NEO" << QStringList{"A320", "NEO"};
        QTest::newRow("dash variant") << "B737-800" << QStringList{"B737", "800"};
        QTest::newRow("greedy runs") << "ABCDEFG" << QStringList{"ABCD", "EFG"};
        QTest::newRow("single letters meet when compacted") << "C-1-7-2-X" << QStringList{"C172"};
        QTest::newRow("accented letter separates") << "Ä320" << QStringList{"Ä320", "320"};
        QTest::newRow("whole short key first") << "B7" << QStringList{"B7"};
        QTest::newRow("one character") << "X" << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
    }

    void candidates()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, expected);
        QCOMPARE(designatorCandidates(key), expected);
    }

    void normalize_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("designator");
        QTest::addColumn<bool>("exact");
        QTest::addColumn<bool>("found");
        // exact is true only when the trimmed, upper-cased input is itself a stored designator;
        // found is true when any candidate is stored.
        QTest::newRow("suffix dropped") << "a320neo" << "A320" << false << true;
        QTest::newRow("padded lower case") << " b738 " << "B738" << true << true;
        QTest::newRow("variant after dash") << "b737-800" << "B737" << false << true;
        QTest::newRow("dashed letters") << "c-1-7-2-x" << "C172" << false << true;
        QTest::newRow("two characters found") << "a3" << "A3" << true << true;
        QTest::newRow("empty") << "" << "" << false << false;
        QTest::newRow("blank") << "   " << "" << false << false;
        QTest::newRow("one character") << "x" << "X" << false << false;
        // Unmatched input still comes back trimmed and upper-cased.
        QTest::newRow("unknown") << "zzzz" << "ZZZZ" << false << false;
        // Input is upper-cased before matching, so the lower-case stored "abc" can never be hit.
        QTest::newRow("stored lower case unreachable") << "abc" << "ABC" << false << false;
    }

    void normalize()
    {
        QFETCH(QString, input);
        QFETCH(QString, designator);
        QFETCH(bool, exact);
        QFETCH(bool, found);
        QVERIFY(buildReadyStore());
        // The result echoes the input exactly as given, untrimmed.
        QCOMPARE(m_service->normalize(input), (NormalizationResult{input, designator, exact, found}));
    }

    void suggest_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("expected");
        // A320/A321 start with the key (940), A32 too (900), XA32 contains it (640), ZA3 (600).
        QTest::newRow("score order") << "a3" << 8 << QStringList{"A320", "A321", "A32", "XA32", "ZA3"};
        QTest::newRow("limit cuts") << "a3" << 2 << QStringList{"A320", "A321"};
        // An exact three-character match ranks above the four-character designators that merely
        // start with it.
        QTest::newRow("exact three beats prefix four") << "a32" << 8 << QStringList{"A32", "A320", "A321", "XA32"};
        // Separators are removed before comparing, so "a-32" scores like "a32".
        QTest::newRow("compact text compared") << "a-32" << 8 << QStringList{"A32", "A320", "A321", "XA32"};
        QTest::newRow("exact four") << "b738" << 8 << QStringList{"B738"};
        // B737 and B738 both only contain "73" and tie on score, so they come out in designator
        // order.
        QTest::newRow("contained ties by name") << "73" << 8 << QStringList{"B737", "B738"};
        QTest::newRow("long key, short compact") << "a-3-2" << 8 << QStringList{"A32", "A320", "A321", "XA32"};
        QTest::newRow("longer than any designator") << "a320neo" << 8 << QStringList{};
        QTest::newRow("separators only") << "-" << 8 << QStringList{};
        QTest::newRow("case-sensitive match") << "abc" << 8 << QStringList{};
        // A limit of zero or below yields no suggestions at all.
        QTest::newRow("zero limit") << "a3" << 0 << QStringList{};
        QTest::newRow("negative limit") << "a3" << -1 << QStringList{};
        QTest::newRow("blank") << "  " << 8 << QStringList{};
    }

    void suggest()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QStringList, expected);
        QVERIFY(buildReadyStore());
        QCOMPARE(m_service->suggest(text, limit), expected);
    }

    void lookup()
    {
        QVERIFY(buildReadyStore());
        // lookup trims and upper-cases its key, then returns every record stored under that
        // designator.
        const QList<AircraftIcaoRecord> a320 = m_service->lookup(QStringLiteral(" a320 "));
        QCOMPARE(a320.size(), 2);
        QCOMPARE(a320.at(0).id, 2);
        QCOMPARE(a320.at(0).model, QStringLiteral("A320-100"));
        QCOMPARE(a320.at(1).id, 5);
        QCOMPARE(a320.at(1), test::icaoRecord(5, QStringLiteral("A320"), QStringLiteral("A320-200")));
        // Lower-case stored designators are unreachable here too, for the same reason as in
        // normalize.
        QVERIFY(m_service->lookup(QStringLiteral("abc")).isEmpty());
        QVERIFY(m_service->lookup(QStringLiteral("ZZZZ")).isEmpty());
    }

    void requestWhenReadyAnswersAtOnce()
    {
        QVERIFY(buildReadyStore());
        NormalizationResult answer;
        int calls = 0;
        // A ready store with a null context calls the callback before requestNormalization
        // returns.
        m_service->requestNormalization(QStringLiteral("a320neo"), nullptr, [&](const NormalizationResult &r) {
            answer = r;
            ++calls;
        });
        QCOMPARE(calls, 1);
        QCOMPARE(answer, (NormalizationResult{QStringLiteral("a320neo"), QStringLiteral("A320"), false, true}));
        // An empty callback must be accepted without anything being called.
        m_service->requestNormalization(QStringLiteral("a320"), nullptr, {}); // no callback: ignored
    }

    void emptyStoreAnswersUnmatched()
    {
        const auto empty = emptyStore();
        QVERIFY(!empty->isReady());
        for (const QString &input : {QStringLiteral("a320neo"), QStringLiteral(" B738 "), QStringLiteral("")}) {
            // With no data, normalize still trims and upper-cases but never reports exact or
            // found.
            QCOMPARE(empty->normalize(input), (NormalizationResult{input, input.trimmed().toUpper(), false, false}));
            QCOMPARE(empty->suggest(input, 8), QStringList{});
            QVERIFY(empty->lookup(input).isEmpty());
        }
    }

    void pendingRequestsFollowTheirContext()
    {
        const auto empty = emptyStore();
        QVERIFY(!empty->isReady());
        // Not ready: each request waits for the load, which answers it unmatched.
        int plainCalls = 0;
        // With a null context the callback runs before the call returns, even though a load had to
        // run first.
        empty->requestNormalization(QStringLiteral("b738"), nullptr, [&](const NormalizationResult &r) {
            QCOMPARE(r, (NormalizationResult{QStringLiteral("b738"), QStringLiteral("B738"), false, false}));
            ++plainCalls;
        });
        QCOMPARE(plainCalls, 1);

        QThread worker;
        auto *workerContext = new QObject;
        workerContext->moveToThread(&worker);
        // The context is deleted on its own thread once the worker stops.
        connect(&worker, &QThread::finished, workerContext, &QObject::deleteLater);
        worker.start();
        // Atomic because the worker thread writes it while this thread polls it.
        std::atomic<QThread *> deliveredOn{nullptr};
        empty->requestNormalization(QStringLiteral("a320"), workerContext,
                                      [&](const NormalizationResult &) { deliveredOn = QThread::currentThread(); });

        // Deleted before any event loop runs, so its queued answer must be dropped rather than
        // delivered.
        auto *deadContext = new QObject;
        int deadCalls = 0;
        empty->requestNormalization(QStringLiteral("a320"), deadContext,
                                      [&](const NormalizationResult &) { ++deadCalls; });
        delete deadContext;

        QObject liveContext;
        int liveCalls = 0;
        empty->requestNormalization(QStringLiteral("a320"), &liveContext,
                                      [&](const NormalizationResult &) { ++liveCalls; });
        QCOMPARE(liveCalls, 0); // queued, not called inline

        // QTRY spins the event loop, which delivers the queued answers.
        QTRY_COMPARE_WITH_TIMEOUT(liveCalls, 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(deliveredOn.load(), &worker, 10000);
        QCOMPARE(deadCalls, 0);
        // The thread must be stopped and joined before the QThread is destroyed at scope exit.
        worker.quit();
        QVERIFY(worker.wait(10000));
    }

    void contextGoneBeforeTheAnswerIsDropped()
    {
        const auto empty = emptyStore();
        QVERIFY(!empty->isReady());
        // The load a request sets off makes the store ready; a receiver of that signal
        // destroys the request's context before the answer goes out.
        QVERIFY(test::writeFile(QDir(m_app).filePath(QStringLiteral("cache/swift/aircrafticao.json")),
                                test::legacyIcaoJson({test::icaoRecord(1, QStringLiteral("A320"))}, "late")));
        auto context = std::make_unique<QObject>();
        QObject *const target = context.get();
        // Runs synchronously inside requestNormalization when readyChanged is emitted, destroying
        // the target before its answer is sent.
        const auto connection = connect(empty.get(), &SwiftAircraftIcaoService::readyChanged, this,
                                        [&context] { context.reset(); });
        int calls = 0;
        empty->requestNormalization(QStringLiteral("a320"), target, [&](const NormalizationResult &) { ++calls; });
        // Removed so the lambda, which captures a local by reference, cannot run after this case.
        disconnect(connection);
        QVERIFY(empty->isReady());
        QVERIFY(!context);
        // Flushes anything posted for the destroyed target; the callback count must still be zero
        // afterwards.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(calls, 0);
    }
};

QTEST_GUILESS_MAIN(TestAircraftIcaoNormalization)
#include "tst_AircraftIcaoNormalization.moc"
