/*
 * Pins down the Simulator interface's layout and delivery behaviour. It checks the order and kind
 * of each meta-object method after QObject's, the virtual slot numbers of its operations, and that
 * a FakeSimulator relays invokable calls. It also checks that the fake posts its signals rather
 * than emitting them inside a call. Layout tests read Simulator directly. Behaviour tests drive a
 * FakeSimulator and wait on the event loop that QTEST_GUILESS_MAIN supplies, so queued signals
 * land only inside the QTRY_ waits.
 */
#include "peers/FakeSimulator.h"

#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstring>
#include <type_traits>

namespace {

// Itanium C++ ABI: a pointer to a virtual member holds 1 + the byte offset of its slot.
template <typename F>
std::ptrdiff_t vtableSlot(F function)
{
    // Only sizeof(ptrdiff_t) bytes are copied, which is the first word of the member pointer; for
    // a virtual function that word holds the slot offset, and any this-adjustment word after it is
    // ignored.
    std::ptrdiff_t raw = 0;
    std::memcpy(&raw, &function, sizeof raw);
    // Worked on a 64-bit target: slot 12 sits at byte offset 96, the pointer holds 97, and (97 -
    // 1) / 8 gives 12.
    return (raw - 1) / std::ptrdiff_t(sizeof(void *));
}

} // namespace

using tarn::simulator::Simulator;
using tarn::test::FakeSimulator;

class tst_Simulator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt numbers methods in declaration order, so inserting or moving one shifts every later
    // index; this test fixes both the names and their order.
    void metaObjectOrder()
    {
        static_assert(std::is_abstract_v<Simulator>);
        // methodOffset skips QObject's own methods, so offset + 0 is Simulator's first declared
        // method.
        const QMetaObject &meta = Simulator::staticMetaObject;
        const QStringList expected = {
            "simConnectionStateChanged", "simConnectionFailed", "userAircraftDataChanged",
            "userAircraftConfigDataChanged", "radioStackStateChanged", "replayModeDetected", "radioMessageSent",
            "privateMessageSent", "forceDisconnect", "aircraftAddedToSim", "aircraftRemovedFromSim",
            "simPausedStateChanged", "nngSocketError", "requestStationInfo", "invalidPluginVersion",
            "pluginVersionChecked", "cslValidationChecked", "trafficMappingStatusChanged", "xplaneVersionUpdated",
            "trafficSnapshotChanged",
            // added after the others: every remote aircraft gone at once
            "remoteTrafficDropped",
            // the bridge's link, apart from its aircraft's data
            "simLinkStateChanged",
            // whether the simulator runs a flight, apart from its data
            "flightRunningChanged",
            // a bridge that waits for its simulator's return
            "simAwaitingReturnChanged",
            // invokable operations
            "setTransponderCode", "setCom1Frequency", "setCom2Frequency", "transponderIdent",
            "transponderModeToggle", "reconnectSimulator"};
        // Thirty names in all; the count check catches an added or removed method before the
        // per-index checks run.
        QCOMPARE(meta.methodCount() - meta.methodOffset(), int(expected.size()));
        for (int i = 0; i < expected.size(); ++i) {
            const QMetaMethod method = meta.method(meta.methodOffset() + i);
            QCOMPARE(QString::fromLatin1(method.name()), expected.at(i));
            // The first 24 names are signals, the twenty originals plus the four added later; the
            // last six are invokable methods.
            QCOMPARE(method.methodType(), i < 24 ? QMetaMethod::Signal : QMetaMethod::Method);
        }
    }

    void virtualTableOrder()
    {
#if defined(__GNUC__) && !defined(_WIN32)
        // The operations follow QObject's twelve slots, in their fixed order.
        const std::ptrdiff_t operationSlots[] = {
            vtableSlot(&Simulator::setTransponderCode), vtableSlot(&Simulator::setCom1Frequency),
            vtableSlot(&Simulator::setCom2Frequency), vtableSlot(&Simulator::transponderIdent),
            vtableSlot(&Simulator::transponderModeToggle), vtableSlot(&Simulator::addRemoteAircraft),
            vtableSlot(&Simulator::updateRemoteAircraftConfig), vtableSlot(&Simulator::removeRemoteAircraft),
            vtableSlot(&Simulator::removeAllRemoteAircraft), vtableSlot(&Simulator::updateControllers),
            vtableSlot(&Simulator::clearControllers), vtableSlot(&Simulator::updateRemoteAircraftPosition),
            vtableSlot(&Simulator::updateRemoteAircraftFastPosition), vtableSlot(&Simulator::remoteAircraftHeartbeat),
            vtableSlot(&Simulator::showRadioMessageSent), vtableSlot(&Simulator::showRadioMessageReceived),
            vtableSlot(&Simulator::showNotification), vtableSlot(&Simulator::showPrivateMessageSent),
            vtableSlot(&Simulator::showPrivateMessageReceived), vtableSlot(&Simulator::notifyNetworkConnected),
            vtableSlot(&Simulator::notifyNetworkDisconnected), vtableSlot(&Simulator::setStationCallsign),
            vtableSlot(&Simulator::selcalAlert), vtableSlot(&Simulator::simulatorType),
            vtableSlot(&Simulator::reconnectSimulator), vtableSlot(&Simulator::pressureAltitudeFeet),
            vtableSlot(&Simulator::trueAltitudeFeet), vtableSlot(&Simulator::correctRemoteAltitude)};
        // Twenty-eight operations are expected at slots 12 through 39; a new virtual declared
        // before any of them shifts each later slot and fails here.
        QCOMPARE(std::size(operationSlots), std::size_t(28));
        for (std::size_t i = 0; i < std::size(operationSlots); ++i)
            QCOMPARE(operationSlots[i], std::ptrdiff_t(12 + i));
#else
        // Other ABIs lay out member pointers differently, so the test skips rather than read them
        // wrongly.
        QSKIP("slot numbers are read the Itanium C++ ABI way");
#endif
    }

    void invokableReachesImplementation()
    {
        FakeSimulator fake;
        // Dispatch goes by name through the meta-object, so this reaches FakeSimulator's override
        // only while setCom1Frequency stays invokable; invokeMethod returns false when no method
        // matches the name and argument type.
        QVERIFY(QMetaObject::invokeMethod(&fake, "setCom1Frequency", Q_ARG(float, 122.8f)));
        QCOMPARE(fake.operationNames(), QStringList{"setCom1Frequency"});
        // The exact float compare holds because the same literal goes in and comes back out of the
        // recorded call.
        QCOMPARE(fake.calls().first().arguments.first().toFloat(), 122.8f);
    }

    void addAndRemoveConfirmedQueued()
    {
        FakeSimulator fake;
        QSignalSpy added(&fake, &Simulator::aircraftAddedToSim);
        QSignalSpy removed(&fake, &Simulator::aircraftRemovedFromSim);
        tarn::model::RemoteAircraft aircraft(QStringLiteral("CES123"), QDateTime::currentDateTimeUtc());
        aircraft.typeCode = QStringLiteral("A320");

        // Adding the same aircraft twice shows that both adds are confirmed while the fake still
        // lists the aircraft once.
        fake.addRemoteAircraft(aircraft);
        fake.addRemoteAircraft(aircraft);
        // A count of zero right after the calls proves the confirmation is posted to the event
        // loop; QTRY_ then spins that loop for up to 5 seconds until both arrive.
        QCOMPARE(added.count(), 0); // never inside the call
        QTRY_COMPARE_WITH_TIMEOUT(added.count(), 2, 5000);
        QCOMPARE(fake.shownAircraft().size(), 1);
        QCOMPARE(fake.callsOf("addRemoteAircraft").first().aircraft->typeCode, QStringLiteral("A320"));

        // With confirmations off, the CES123 removal is recorded but emits nothing, so the single
        // signal expected below must come from the UNKNOWN call, which is confirmed even though
        // that callsign was never added.
        fake.setConfirmRemovals(false);
        fake.removeRemoteAircraft(QStringLiteral("CES123"), QStringLiteral("Stale"));
        fake.setConfirmRemovals(true);
        fake.removeRemoteAircraft(QStringLiteral("UNKNOWN"), QStringLiteral("Deleted"));
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, 5000);
        QCOMPARE(removed.first().first().toString(), QStringLiteral("UNKNOWN"));
        // The call log keeps the unconfirmed removal together with its reason.
        QCOMPARE(fake.callsOf("removeRemoteAircraft").first().arguments,
                 (QVariantList{QStringLiteral("CES123"), QStringLiteral("Stale")}));
    }

    void workerThreadEmissionArrivesQueued()
    {
        FakeSimulator fake;
        // receiver lives on the test thread, so the lambda connection is queued whenever the
        // signal comes from another thread.
        QObject receiver;
        QThread *deliveredOn = nullptr;
        tarn::model::RadioStackState delivered;
        connect(&fake, &Simulator::radioStackStateChanged, &receiver, [&](tarn::model::RadioStackState radios) {
            deliveredOn = QThread::currentThread();
            delivered = radios;
        });

        tarn::model::RadioStackState radios;
        radios.com1Frequency = 118500;
        // Atomic: the worker is joined through QThread::wait, which a thread
        // checker cannot see into.
        std::atomic<QThread *> emittedOn{nullptr};
        fake.emitFromWorkerThread([&](FakeSimulator &sim) {
            emittedOn = QThread::currentThread();
            Q_EMIT sim.radioStackStateChanged(radios);
        });

        QVERIFY(emittedOn.load() != QThread::currentThread());
        // Nothing is delivered yet, because the test thread's event loop has not run since the
        // post.
        QVERIFY(!deliveredOn); // queued, not delivered on the worker
        // Delivery happens on the test thread once QTRY_ spins the loop, and the copy carries the
        // com1Frequency set above.
        QTRY_COMPARE_WITH_TIMEOUT(deliveredOn, QThread::currentThread(), 5000);
        QCOMPARE(delivered, radios);
    }
};

// QTEST_GUILESS_MAIN builds a QCoreApplication, whose event loop the queued deliveries above need;
// the moc include is required because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_Simulator)
#include "tst_Simulator.moc"
