// The adapter's two links on their own: UDP datarefs against FakeXPlane and
// the plugin socket against FakePlugin.
#include "XPlanePeersTest.h"

#include "core/AppConfig.h"
#include "model/MetaTypes.h"
#include "peers/FakePlugin.h"
#include "peers/FakeXPlane.h"
#include "peers/LogCapture.h"
#include "peers/TestSupport.h"
#include "simulator/xplane/DatarefProtocol.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QtTest>

#include <nng/nng.h>
#include <nng/protocol/pair1/pair.h>
#include <nng/supplemental/util/platform.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

using namespace tarn;
using namespace tarn::simulator::xplane;
using Access = XPlaneAdapterTestAccess;
using Record = test::FakeXPlane::Record;

namespace {

// Holds every thread of nng's task pool in a callback of ours, as a machine
// too busy to run them would: what a pipe has begun to write is not counted
// as written, and nothing further is written, until release().
class NngTaskPoolHold {
public:
    ~NngTaskPoolHold() { release(); }

    bool hold()
    {
        const int threads = taskThreads();
        if (threads <= 0)
            return false;
        for (int i = 0; i < threads; ++i) {
            nng_aio *aio = nullptr;
            if (nng_aio_alloc(&aio, &NngTaskPoolHold::held, this) != 0)
                return false;
            m_aios.push_back(aio);
            nng_sleep_aio(0, aio);
        }
        return QTest::qWaitFor([&] { return m_inside.load() == threads; }, 10000);
    }

    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_wake.notify_all();
        for (nng_aio *aio : m_aios)
            nng_aio_free(aio); // waits for its callback to return
        m_aios.clear();
    }

private:
    static void held(void *arg)
    {
        auto *self = static_cast<NngTaskPoolHold *>(arg);
        ++self->m_inside;
        std::unique_lock lock(self->m_mutex);
        self->m_wake.wait(lock, [self] { return self->m_released; });
    }

    // nng names the threads of its task pool.
    static int taskThreads()
    {
        int count = 0;
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "nng:task")
                ++count;
        }
        return count;
    }

    std::vector<nng_aio *> m_aios;
    std::atomic<int> m_inside{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_released = false;
};

} // namespace

class TestXPlaneLinks : public test::XPlanePeersTest {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void subscriptionsAndWrites();
    void repliesFromXPlane();
    void pauseReplayAndVersion();
    void incomingPluginMessages();
    void malformedMessagesKeepTheLoopAlive();
    void shutdownRunsOnMainThread();
    void foreignPeerUserIsRejected();
    void oversizedMessageIsDroppedAndLoggedOnce();
    void remotePluginOverTcp();
    void pipeGoneBeforeItsArrivalIsNoPlugin();
    void closeWaitsForItsLastMessages_data();
    void closeWaitsForItsLastMessages();
    void closeCountsWhatIsLeftForThePlugin_data();
    void closeCountsWhatIsLeftForThePlugin();
};

void TestXPlaneLinks::initTestCase()
{
    setUpTestCase();
}

void TestXPlaneLinks::init()
{
    QVERIFY(startPeers(QStringLiteral("plugin")));
}

void TestXPlaneLinks::cleanup()
{
    stopPeers();
}

void TestXPlaneLinks::subscriptionsAndWrites()
{
    XPlaneAdapter adapter(endpoint(), m_clock);
    adapter.subscribeDatarefs();
    QTRY_COMPARE(m_xplane->subscriptions().size(), 53);
    const auto &table = datarefSubscriptions();
    const auto &order = subscriptionOrder();
    for (int i = 0; i < 53; ++i) {
        const test::FakeXPlane::Subscription &s = m_xplane->subscriptions().at(i);
        QCOMPARE(s.index, qint32(order[i]));
        QCOMPARE(s.rate, table[order[i]].rate);
        QCOMPARE(s.path, QByteArray(table[order[i]].path));
    }

    adapter.setCom1Frequency(118.5f);
    adapter.setCom2Frequency(121500.0f);
    adapter.setCom1Frequency(0.0f);
    adapter.setTransponderCode(1200);
    adapter.transponderIdent();
    adapter.transponderModeToggle(); // mode C off: to altitude reporting
    Access::radio(adapter).squawkingModeC = true;
    adapter.transponderModeToggle();
    QTRY_COMPARE(m_xplane->commands().size(), 3);
    QTRY_COMPARE(m_xplane->writes().size(), 6);

    const QList<test::FakeXPlane::Write> writes = m_xplane->writes();
    const QList<QPair<QByteArray, float>> expected{
        {dataref::com1Frequency, 118.5f * 1000.0f}, {dataref::com2Frequency, 121500.0f},
        {dataref::com1Frequency, 0.0f},             {dataref::transponderCode, 1200.0f},
        {dataref::transponderMode, 3.0f},           {dataref::transponderMode, 1.0f},
    };
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(writes.at(i).path, expected.at(i).first);
        QCOMPARE(writes.at(i).value, expected.at(i).second);
    }
    QCOMPARE(m_xplane->commands(), (QList<QByteArray>{dataref::transponderIdentCommand, dataref::transponderAltCommand,
                                                      dataref::transponderStandbyCommand}));
    // The mode write goes before its command.
    const QList<QByteArray> packets = m_xplane->packets();
    const qsizetype altCommand = packets.indexOf(commandPacket(dataref::transponderAltCommand));
    QVERIFY(altCommand > 0);
    QVERIFY(packets.at(altCommand - 1).startsWith("DREF"));
    QCOMPARE(m_xplane->malformedCount(), 0);
}

void TestXPlaneLinks::repliesFromXPlane()
{
    XPlaneAdapter adapter(endpoint(), m_clock);
    Access::stopTimers(adapter);
    adapter.sendRref("sim/cockpit2/switches/avionics_power_on", 0, 1); // tells the fake where we are
    QTRY_VERIFY(m_xplane->hasClient());

    const qint64 start = Access::lastDataMs(adapter);
    m_clock.advanceSeconds(20);

    // From another address, or not a reply: dropped without counting as data.
    m_xplane->sendReply({{0, 1.0f}}, true);
    m_xplane->sendRaw(QByteArray("RREX,") + test::FakeXPlane::reply({{0, 1.0f}}).mid(5));
    m_xplane->sendRaw(QByteArray("RREF"));
    // A header alone refreshes the data time.
    m_xplane->sendRaw(QByteArray("RREF,"));
    QTRY_COMPARE(Access::lastDataMs(adapter), start + 35000);
    QCOMPARE(Access::radio(adapter).avionicsPowerOn, false);

    // Index above 52 skipped, the rest applied, later records win, partial record ignored.
    QByteArray datagram = test::FakeXPlane::reply(
        {{4, 118700.0f}, {53, 5.0f}, {0xFFFFFFFFu, 1.0f}, {20, 1000.0f}, {4, 121500.0f}, {13, 1.0f}});
    datagram += QByteArray::fromHex("0e000000803f"); // 6 bytes of a 7th record
    m_xplane->sendRaw(datagram);
    QTRY_COMPARE(Access::radio(adapter).com1Frequency, 121500u);
    QCOMPARE(Access::data(adapter).altitudeMslM, 1000.0);
    QCOMPARE(Access::config(adapter).beaconOn, true);
    QCOMPARE(Access::config(adapter).landingLightsOn, false);
}

void TestXPlaneLinks::pauseReplayAndVersion()
{
    XPlaneAdapter adapter(endpoint(), m_clock);
    Access::stopTimers(adapter);
    test::SignalRecorder recorder(&adapter);
    adapter.sendRref("sim/time/paused", 51, 1);
    QTRY_VERIFY(m_xplane->hasClient());

    m_xplane->sendReply({{51, 1.0f}, {50, 1.0f}, {52, 120000.0f}});
    m_xplane->sendReply({{51, 1.0f}, {50, 0.0f}, {52, 120000.0f}, {52, 0.0f}});
    m_xplane->sendReply({{51, 0.0f}, {50, 2.0f}});
    QTRY_COMPARE(recorder.events().size(), 5);
    QCOMPARE(recorder.events(),
             (QStringList{QStringLiteral("simPausedStateChanged(true)"), QStringLiteral("replayModeDetected"),
                          QStringLiteral("xplaneVersionUpdated(120000)"), QStringLiteral("simPausedStateChanged(false)"),
                          QStringLiteral("replayModeDetected")}));
    QCOMPARE(Access::xplaneVersion(adapter), 120000);
    QCOMPARE(adapter.simulatorType(), quint8(5));
}

void TestXPlaneLinks::incomingPluginMessages()
{
    auto adapter = startAdapter(endpoint());
    test::SignalRecorder recorder(adapter.get());
    struct Row {
        QString type;
        QVariantList payload;
        QStringList signalsExpected;
    };
    const QList<Row> rows{
        {QStringLiteral("VER"), {65535}, {QStringLiteral("invalidPluginVersion"), QStringLiteral("pluginVersionChecked(false)")}},
        {QStringLiteral("VER"), {65536}, {QStringLiteral("pluginVersionChecked(true)")}},
        {QStringLiteral("VER"), {}, {QStringLiteral("invalidPluginVersion"), QStringLiteral("pluginVersionChecked(false)")}},
        {QStringLiteral("CSL"), {QVariantList{QStringLiteral("/csl")}},
         {QStringLiteral("trafficMappingStatusChanged(X-Plane CSL 无效)"), QStringLiteral("cslValidationChecked(false)")}},
        {QStringLiteral("CSL"), {QVariantList{}, true},
         {QStringLiteral("trafficMappingStatusChanged(X-Plane CSL 有效)"), QStringLiteral("cslValidationChecked(true)")}},
        {QStringLiteral("ADDED"), {QStringLiteral("DLH1")}, {QStringLiteral("aircraftAddedToSim(DLH1)")}},
        {QStringLiteral("ADDED"), {QString()}, {}},
        {QStringLiteral("DELETED"), {QStringLiteral("DLH1")}, {QStringLiteral("aircraftRemovedFromSim(DLH1)")}},
        {QStringLiteral("REQSTATION"), {QStringLiteral("EDDF_TWR")}, {QStringLiteral("requestStationInfo(EDDF_TWR)")}},
        {QStringLiteral("RDIOSENT"), {QStringLiteral("hello")}, {QStringLiteral("radioMessageSent(hello)")}},
        {QStringLiteral("RDIOSENT"), {}, {}},
        {QStringLiteral("PRIVSENT"), {QStringLiteral("AAL1"), QStringLiteral("hi")}, {QStringLiteral("privateMessageSent(AAL1,hi)")}},
        {QStringLiteral("PRIVSENT"), {QStringLiteral("AAL1"), QString()}, {}},
        {QStringLiteral("PRIVSENT"), {QStringLiteral("AAL1:SERVER"), QStringLiteral("hi")}, {}},
        {QStringLiteral("PRIVSENT"), {QStringLiteral("AAL1\n"), QStringLiteral("hi")}, {}},
        {QStringLiteral("FORCEDISC"), {QString()}, {QStringLiteral("forceDisconnect()")}},
        {QStringLiteral("FORCEDISC"), {QStringLiteral("Kicked")}, {QStringLiteral("forceDisconnect(Kicked)")}},
        {QStringLiteral("UNKNOWN"), {1, 2}, {}},
    };
    QStringList expected;
    for (const Row &row : rows) {
        QVERIFY(m_plugin->send(row.type, row.payload));
        expected += row.signalsExpected;
    }
    // A marker after the table, so its arrival shows every row was handled.
    QVERIFY(m_plugin->send(QStringLiteral("ADDED"), {QStringLiteral("END")}));
    expected += QStringLiteral("aircraftAddedToSim(END)");
    QTRY_COMPARE(recorder.events(), expected);
    QVERIFY(!recorder.offMainThread);
    QVERIFY(m_log->contains(QStringLiteral("X-Plane CSL validation result: true")));
    QCOMPARE(m_log->count(QStringLiteral("private message to an invalid callsign dropped")), 2);
    QVERIFY(Access::versionValid(*adapter) == false && Access::versionReceived(*adapter));
    QVERIFY(Access::cslValid(*adapter));
}

void TestXPlaneLinks::malformedMessagesKeepTheLoopAlive()
{
    auto adapter = startAdapter(endpoint());
    test::SignalRecorder recorder(adapter.get());
    m_plugin->send(QStringLiteral("VER"), {65536});
    QTRY_COMPARE(recorder.events(), QStringList{QStringLiteral("pluginVersionChecked(true)")});

    const QList<QByteArray> malformed{
        QByteArray::fromHex("c1"),                  // never used byte
        QByteArray::fromHex("92a3564552"),          // cut short
        QByteArray::fromHex("dd7fffffff"),          // array claiming 2^31 elements
        test::FakePlugin::pack(QVariantList{QStringLiteral("VER"), QVariantList{QStringLiteral("x")}}),
        test::FakePlugin::pack(QVariantList{QStringLiteral("ADDED")}),
        test::FakePlugin::pack(QVariantList{42, QVariantList{}}),
        test::FakePlugin::pack(QVariantMap{{QStringLiteral("type"), QStringLiteral("VER")}}),
        QByteArray(),
    };
    for (const QByteArray &bytes : malformed)
        QVERIFY(m_plugin->sendRaw(bytes));
    m_plugin->send(QStringLiteral("ADDED"), {QStringLiteral("AFTER")});
    QTRY_COMPARE(recorder.events().size(), 2);
    QCOMPARE(recorder.events().last(), QStringLiteral("aircraftAddedToSim(AFTER)"));
    // The mistyped VER left the flags as they were.
    QVERIFY(Access::versionValid(*adapter));
}

void TestXPlaneLinks::shutdownRunsOnMainThread()
{
    auto adapter = startAdapter(endpoint());
    QThread *emittedOn = nullptr;
    int shutdowns = 0;
    // A direct connection shows the thread the adapter emits on.
    connect(adapter.get(), &simulator::Simulator::simConnectionStateChanged, adapter.get(),
            [&](bool connected) {
                emittedOn = QThread::currentThread();
                shutdowns += connected ? 0 : 1;
            },
            Qt::DirectConnection);
    m_plugin->sendValue(QVariantList{QStringLiteral("SHUTDOWN")});
    QTRY_COMPARE(shutdowns, 1);
    QCOMPARE(emittedOn, QThread::currentThread());
    QVERIFY(!Access::connected(*adapter));
    QVERIFY(!Access::versionReceived(*adapter));
}

void TestXPlaneLinks::foreignPeerUserIsRejected()
{
    PluginEndpoint guarded = endpoint();
    guarded.expectedPeerUid = quint64(::getuid()) + 1;
    XPlaneAdapter adapter(guarded, m_clock);
    // nng redials the rejected peer: reported once all the same.
    QTRY_VERIFY_WITH_TIMEOUT(m_plugin->attachments() >= 4, 10000);
    QCOMPARE(m_log->count(QStringLiteral("X-Plane plugin connection rejected: peer user id")), 1);
    adapter.requestPluginVersion();
    adapter.showNotification(QStringLiteral("must not arrive"), 0xFFFFFF);
    // The own user is accepted on the same socket file.
    auto accepted = startAdapter(endpoint());
    accepted->requestPluginVersion();
    QTRY_COMPARE(m_plugin->count(QStringLiteral("VER")), 1);
    QCOMPARE(m_plugin->count(QStringLiteral("NOTIF")), 0);
}

void TestXPlaneLinks::oversizedMessageIsDroppedAndLoggedOnce()
{
    auto adapter = startAdapter(endpoint());
    const QString huge(70000, QLatin1Char('x'));
    adapter->showNotification(huge, 0);
    adapter->showRadioMessageReceived(QStringLiteral("A"), huge, false);
    adapter->showNotification(QStringLiteral("small"), 0x123456);
    QTRY_COMPARE(m_plugin->count(QStringLiteral("NOTIF")), 1);
    QCOMPARE(m_plugin->messagesOf(QStringLiteral("NOTIF")).at(0).payload,
             QVariant(QVariantList{QStringLiteral("small"), qint64(0x123456)}));
    QCOMPARE(m_plugin->count(QStringLiteral("RDIORCVD")), 0);
    QCOMPARE(m_log->count(QStringLiteral("X-Plane plugin message of")), 1);

    // Just under the limit still goes out.
    const QString fits(65535 - 16, QLatin1Char('y'));
    adapter->showRadioMessageSent(fits);
    QTRY_COMPARE(m_plugin->count(QStringLiteral("RDIOSENT")), 1);
}

void TestXPlaneLinks::remotePluginOverTcp()
{
    m_plugin = std::make_unique<test::FakePlugin>();
    QVERIFY(m_plugin->listen(QStringLiteral("tcp://127.0.0.2:0")));
    AppConfig::instance().set(settingKeys::xplaneNetworkAddress, QStringLiteral("127.0.0.2"));
    PluginEndpoint remote = endpoint();
    remote.tcpPort = m_plugin->tcpPort();
    auto adapter = startAdapter(remote);
    adapter->setStationCallsign(1, QStringLiteral("EDDF_TWR"));
    QTRY_COMPARE(m_plugin->count(QStringLiteral("STATION_CALLSIGN")), 1);
    QCOMPARE(m_plugin->messagesOf(QStringLiteral("STATION_CALLSIGN")).at(0).payload,
             QVariant(QVariantList{qint64(1), QStringLiteral("EDDF_TWR")}));
}


// nng may run a pipe's departure before its arrival, as for a plugin that
// drops the connection as it joins: here the first pipe is dropped from our
// side as it joins, and its arrival is held until its departure is through.
// That pipe is never taken for an attached plugin: the next one's attach and
// departure are noticed, and what is sent while none is attached is dropped,
// not kept for the plugin after.
void TestXPlaneLinks::pipeGoneBeforeItsArrivalIsNoPlugin()
{
    // Outlives the test: nng's threads may still run the hooks while the
    // adapter's socket closes on a helper thread.
    struct Hold {
        std::mutex mutex;
        std::condition_variable departed;
        std::optional<quint32> pipe;
        bool pipeDeparted = false;
        std::atomic<int> arrival{0}; // 1 held, 2 let go after the departure, 3 let go without it
    };
    auto hold = std::make_shared<Hold>();
    XPlaneAdapter adapter(endpoint(), m_clock);
    XPlaneAdapter::PipeWatch &watch = Access::pipeWatch(adapter);
    watch.afterDeparture = [hold](quint32 pipe) {
        {
            std::lock_guard lock(hold->mutex);
            if (hold->pipe != pipe)
                return;
            hold->pipeDeparted = true;
        }
        hold->departed.notify_all();
    };
    watch.beforeArrival = [hold](quint32 pipe) {
        std::unique_lock lock(hold->mutex);
        if (hold->pipe)
            return;
        hold->pipe = pipe;
        hold->arrival = 1;
        lock.unlock();
        nng_pipe closing = NNG_PIPE_INITIALIZER;
        closing.id = pipe;
        nng_pipe_close(closing);
        lock.lock();
        const bool departed = hold->departed.wait_for(lock, std::chrono::seconds(10), [&] { return hold->pipeDeparted; });
        hold->arrival = departed ? 2 : 3;
    };
    QTRY_VERIFY_WITH_TIMEOUT(hold->arrival.load() >= 2, 20000);
    QVERIFY2(hold->arrival.load() == 2, "nng did not run the departure before the held arrival");

    // nng dials again: the next pipe is a plugin that is really there.
    QTRY_VERIFY_WITH_TIMEOUT(Access::pluginAttached(adapter) && m_plugin->connectedPeers() == 1, 10000);
    m_plugin->close();
    QTRY_VERIFY_WITH_TIMEOUT(!Access::pluginAttached(adapter), 10000);
    adapter.showNotification(QStringLiteral("while none is attached"), 0xFF0000);
    QVERIFY(m_log->contains(QStringLiteral("No X-Plane plugin attached: messages to it are dropped until one attaches")));

    m_plugin = std::make_unique<test::FakePlugin>();
    QVERIFY(m_plugin->listen(m_ipcUrl));
    QTRY_VERIFY_WITH_TIMEOUT(Access::pluginAttached(adapter), 10000);
    adapter.showNotification(QStringLiteral("attached"), 0x00FF00);
    QTRY_COMPARE(m_plugin->count(QStringLiteral("NOTIF")), 1);
    QCOMPARE(m_plugin->messagesOf(QStringLiteral("NOTIF")).at(0).payload,
             QVariant(QVariantList{QStringLiteral("attached"), qint64(0x00FF00)}));
}


// The session's last messages are still being written when the adapter goes
// (nng's threads get no turn on a busy machine): the close waits for them
// however long nothing moves, within its time. A plugin that never gets them
// is given up at the end of that time, and the log says so, as it does for
// whoever stops waiting for the close before.
void TestXPlaneLinks::closeWaitsForItsLastMessages_data()
{
    QTest::addColumn<bool>("writerComesBack");
    QTest::newRow("writer held a while") << true;
    QTest::newRow("writer held past the close's time") << false;
}

void TestXPlaneLinks::closeWaitsForItsLastMessages()
{
    QFETCH(bool, writerComesBack);
    auto adapter = startAdapter();
    adapter->showNotification(QStringLiteral("first"), 0);
    QTRY_COMPARE(m_plugin->count(QStringLiteral("NOTIF")), 1);

    auto hold = std::make_unique<NngTaskPoolHold>();
    QVERIFY(hold->hold());
    adapter->notifyNetworkDisconnected();
    adapter->removeAllRemoteAircraft();
    adapter.reset();
    QCOMPARE(XPlaneAdapter::pluginSocketsClosing(), 1);
    if (writerComesBack) {
        // Far longer than any pause of a busy machine, and well within the close's time.
        QTest::qWait(200);
    } else {
        // A wait given no time at all (the quit's budget spent before) does
        // not blame the plugin.
        QVERIFY(!XPlaneAdapter::waitForPluginSocketsClosed(std::chrono::milliseconds(0)));
        QVERIFY2(m_log->contains(QStringLiteral("X-Plane plugin link still closing, not waited for: no time was left")),
                 qPrintable(m_log->warnings().join(u'\n')));
        QVERIFY(!m_log->contains(QStringLiteral("still closing after 0 ms")));
        QVERIFY(!XPlaneAdapter::waitForPluginSocketsClosed(std::chrono::milliseconds(10)));
        QTRY_VERIFY_WITH_TIMEOUT(m_log->contains(QStringLiteral("X-Plane plugin link closed with 2 of its last messages "
                                                                "unwritten: the plugin did not take them within 1000 ms")),
                                 10000);
    }
    hold.reset();
    QTRY_COMPARE_WITH_TIMEOUT(XPlaneAdapter::pluginSocketsClosing(), 0, 10000);

    if (writerComesBack) {
        QTRY_COMPARE_WITH_TIMEOUT(m_plugin->count(QStringLiteral("DELALL")), 1, 5000);
        const QStringList types = m_plugin->types();
        QVERIFY2(types.indexOf(QStringLiteral("NOTIF")) < types.indexOf(QStringLiteral("DISCON"))
                     && types.indexOf(QStringLiteral("DISCON")) < types.indexOf(QStringLiteral("DELALL")),
                 qPrintable(types.join(u' ')));
        QCOMPARE(m_log->warnings(), QStringList());
    } else {
        QVERIFY2(m_log->contains(QStringLiteral("X-Plane plugin link still closing after 10 ms")),
                 qPrintable(m_log->warnings().join(u'\n')));
    }
}

// What the close waits for is what the attached plugin has still to get:
// neither what a plugin before it got or lost, nor what nng refused. A plugin
// that went leaves nothing queued for the next one, whose count starts with
// it. The close waits while nng's threads are held, as in the test above.
void TestXPlaneLinks::closeCountsWhatIsLeftForThePlugin_data()
{
    QTest::addColumn<bool>("firstReadsNothing");
    QTest::addColumn<bool>("reattach");
    QTest::addColumn<int>("pastTheQueue"); // notices sent while held, beyond the queue's room
    QTest::newRow("re-attach without a backlog") << false << true << 0;
    QTest::newRow("re-attach after a backlog") << true << true << 0;
    QTest::newRow("a refused send is not counted") << false << false << 16;
}

void TestXPlaneLinks::closeCountsWhatIsLeftForThePlugin()
{
    QFETCH(bool, firstReadsNothing);
    QFETCH(bool, reattach);
    QFETCH(int, pastTheQueue);
    // A plugin that takes one message and reads no further.
    nng_socket silent = NNG_SOCKET_INITIALIZER;
    auto closeSilent = qScopeGuard([&] {
        if (nng_socket_id(silent) < 0)
            return;
        (void)QTest::qWaitFor([] { return XPlaneAdapter::pluginSocketsClosing() == 0; }, 5000);
        nng_close(silent);
        silent = NNG_SOCKET_INITIALIZER;
    });
    if (firstReadsNothing) {
        m_plugin.reset();
        QCOMPARE(nng_pair1_open(&silent), 0);
        QCOMPARE(nng_listen(silent, m_ipcUrl.toUtf8().constData(), nullptr, 0), 0);
    }
    auto adapter = std::make_unique<XPlaneAdapter>(endpoint(), m_clock);
    QTRY_VERIFY_WITH_TIMEOUT(Access::pluginAttached(*adapter), 5000);
    // Large notices fill what the system holds for the connection; the rest
    // wait in nng's queue.
    const QString early = firstReadsNothing ? QString(60000, u'x') : QStringLiteral("early");
    for (int i = 0; i < (firstReadsNothing ? 150 : 20); ++i)
        adapter->showNotification(early, 0);
    if (reattach) {
        if (firstReadsNothing) {
            closeSilent.dismiss();
            nng_close(silent);
        } else {
            QTRY_COMPARE(m_plugin->count(QStringLiteral("NOTIF")), 20);
            m_plugin.reset();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!Access::pluginAttached(*adapter), 5000);
        m_plugin = std::make_unique<test::FakePlugin>();
        QVERIFY(m_plugin->listen(m_ipcUrl));
        QTRY_VERIFY_WITH_TIMEOUT(Access::pluginAttached(*adapter) && m_plugin->connectedPeers() == 1, 10000);
    }
    auto notices = [&](const QString &text) {
        int count = 0;
        for (const test::FakePlugin::Message &message : m_plugin->messagesOf(QStringLiteral("NOTIF")))
            count += message.payload.toList().value(0).toString() == text ? 1 : 0;
        return count;
    };
    adapter->showNotification(QStringLiteral("now"), 0);
    QTRY_COMPARE_WITH_TIMEOUT(notices(QStringLiteral("now")), 1, 10000);

    if (pastTheQueue > 0) {
        nng_socket socket;
        socket.id = Access::pluginSocket(*adapter);
        QCOMPARE(nng_socket_set_int(socket, NNG_OPT_SENDBUF, 8), 0);
    }
    auto hold = std::make_unique<NngTaskPoolHold>();
    QVERIFY(hold->hold());
    for (int i = 0; i < (pastTheQueue > 0 ? 8 + pastTheQueue : 0); ++i)
        adapter->showNotification(QStringLiteral("held"), 0);
    adapter->notifyNetworkDisconnected();
    adapter->removeAllRemoteAircraft();
    adapter.reset();
    QTest::qWait(200);
    hold.reset();
    QTRY_COMPARE_WITH_TIMEOUT(XPlaneAdapter::pluginSocketsClosing(), 0, 10000);

    if (pastTheQueue > 0) {
        // The queue and the message being written; the rest, the last two included, were refused.
        QTRY_VERIFY_WITH_TIMEOUT(notices(QStringLiteral("held")) >= 8, 5000);
        QVERIFY(notices(QStringLiteral("held")) <= 9);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(m_plugin->count(QStringLiteral("DELALL")), 1, 5000);
        QCOMPARE(m_plugin->types().mid(m_plugin->types().indexOf(QStringLiteral("DISCON"))),
                 QStringList({QStringLiteral("DISCON"), QStringLiteral("DELALL")}));
        // Nothing the plugin before got, or had queued for it.
        QCOMPARE(m_plugin->count(QStringLiteral("NOTIF")), 1);
    }
    QCOMPARE(m_log->warnings(), QStringList());
}

QTEST_GUILESS_MAIN(TestXPlaneLinks)
#include "tst_XPlaneLinks.moc"
