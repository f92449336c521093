/*
 * Tests for the SimConnect link state machine, driven only through its public calls and observed
 * through its state, its three signals and the log lines it writes. The test reads the states by
 * number: 0 is Idle, where the machine starts, and 4 is Disconnected. Each scenario row is a
 * script of step names. The scenario runner turns each name into one call and checks the state and
 * the stateChanged signal after every step. The remaining cases check the reconnect-attempt
 * counter: which errors use up attempts, which leave it alone, and what resets it.
 */
#include "peers/LogCapture.h"
#include "simulator/msfs/ConnectionStateMachine.h"

#include <QSignalSpy>
#include <QTest>

using namespace tarn::simulator::msfs;
using S = ConnectionState;

class tst_ConnectionStateMachine : public QObject {
    Q_OBJECT

private slots:
    // Checks all 25 ordered pairs of the five states, so any pair not in the table must be
    // rejected, including staying in the same state (4 -> 4).
    void transitionTable()
    {
        const QSet<QPair<int, int>> allowed = {{0, 1}, {1, 2}, {1, 4}, {2, 3}, {2, 4}, {3, 2}, {3, 4}, {4, 1}};
        for (int from = 0; from <= 4; ++from) {
            for (int to = 0; to <= 4; ++to)
                QCOMPARE(ConnectionStateMachine::isValidTransition(S(from), S(to)), allowed.contains({from, to}));
        }
    }

    // One scripted life of the machine: each step's call, the state after it,
    // the signals it emits and the log line it writes.
    void scenarios_data()
    {
        // Steps are the names the runner parses; an unknown name fails the row instead of being
        // skipped.
        QTest::addColumn<QStringList>("steps");
        // The state after each step, one entry per step, in the same order.
        QTest::addColumn<QList<int>>("states");
        // Lines that must each appear somewhere in the log, in any order; other lines may appear
        // too.
        QTest::addColumn<QStringList>("expectedLog");
        // Total shouldReconnect emissions over the whole row.
        QTest::addColumn<int>("reconnects");
        // Total maxReconnectAttemptsReached emissions over the whole row.
        QTest::addColumn<int>("giveUps");

        // A second onDataValidated while in 2 neither moves the state nor logs a transition.
        QTest::newRow("connect and validate")
            << QStringList{"requestConnect(false)", "onConnected", "onDataValidated", "onDataValidated"}
            << QList<int>{1, 1, 2, 2}
            << QStringList{"State transition: 0 -> 1", "SimConnect connected, waiting for data validation",
                           "State transition: 1 -> 2"}
            << 0 << 0;
        // A connect request or a late onConnected in 2 is only logged; the state stays 2 and no
        // signal is emitted.
        QTest::newRow("connect refused while connected")
            << QStringList{"requestConnect(true)", "onDataValidated", "requestConnect(true)", "onConnected"}
            << QList<int>{1, 2, 2, 2}
            << QStringList{"Cannot request connect from state: 2", "Unexpected onConnected from state: 2"} << 0 << 0;
        // From 4, each further triggerReconnect logs an invalid 4 -> 4 transition but still counts
        // an attempt. Five attempts emit five reconnects, and the sixth call gives up instead.
        QTest::newRow("six losses without a new attempt")
            << QStringList{"requestConnect(true)", "onDataValidated", "triggerReconnect", "triggerReconnect",
                           "triggerReconnect", "triggerReconnect", "triggerReconnect", "triggerReconnect"}
            << QList<int>{1, 2, 4, 4, 4, 4, 4, 4}
            << QStringList{"State transition: 2 -> 4", "Triggering reconnect attempt 1 / 5",
                           "Invalid state transition: 4 -> 4", "Triggering reconnect attempt 5 / 5",
                           "Max reconnect attempts reached, giving up"}
            << 5 << 1;
        // Error kind 2 gives up at once without a reconnect. The following triggerReconnect gives
        // up again rather than counting (giveUps 2, reconnects 0). requestConnect(true) still
        // leaves 4 for 1.
        QTest::newRow("fatal error gives up at once")
            << QStringList{"requestConnect(true)", "onDataValidated", "onError(2)", "triggerReconnect",
                           "requestConnect(true)"}
            << QList<int>{1, 2, 4, 4, 1}
            << QStringList{"SimConnect error occurred: 2", "State transition: 2 -> 4",
                           "Max reconnect attempts reached, giving up"}
            << 0 << 2;
        // A failed call asks for a reconnect (one shouldReconnect) without counting an attempt.
        QTest::newRow("operation error reconnects")
            << QStringList{"requestConnect(true)", "onError(4)"} << QList<int>{1, 4}
            << QStringList{"SimConnect error occurred: 4", "State transition: 1 -> 4",
                           "A failed SimConnect call leaves the link open: no reconnect attempt counted"}
            << 1 << 0;
        // The machine leaves 3 only when every timed-out group has recovered. After recover(0),
        // group 1 is still out, so the state stays 3 until recover(1).
        QTest::newRow("degraded groups")
            << QStringList{"requestConnect(true)", "onDataValidated", "timeout(0)", "timeout(1)", "onDataValidated",
                           "recover(0)", "recover(1)"}
            << QList<int>{1, 2, 3, 3, 3, 3, 2}
            << QStringList{"Data group timed out, entering Degraded state: 0", "Additional data group timed out: 1",
                           "Data group recovered: 0", "State transition: 3 -> 2"}
            << 0 << 0;
        // In Idle, group timeouts, recoveries and data validation change nothing and emit nothing.
        QTest::newRow("timeouts ignored unless connected")
            << QStringList{"timeout(0)", "recover(0)", "onDataValidated"} << QList<int>{0, 0, 0} << QStringList{}
            << 0 << 0;
    }

    void scenarios()
    {
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, states);
        QFETCH(QStringList, expectedLog);
        QFETCH(int, reconnects);
        QFETCH(int, giveUps);

        // The log capture starts before the machine is built, so the constructor's line is caught.
        tarn::test::LogCapture log(false);
        ConnectionStateMachine machine;
        QCOMPARE(machine.state(), S::Idle);
        QVERIFY(log.contains("ConnectionStateMachine initialized in Idle state"));
        // The spies attach after construction, so only the steps' signals are counted.
        QSignalSpy changed(&machine, &ConnectionStateMachine::stateChanged);
        QSignalSpy reconnect(&machine, &ConnectionStateMachine::shouldReconnect);
        QSignalSpy giveUp(&machine, &ConnectionStateMachine::maxReconnectAttemptsReached);

        for (int i = 0; i < steps.size(); ++i) {
            const QString step = steps.at(i);
            const S before = machine.state();
            // Taken before the call, so each step's own emissions can be told apart from earlier
            // ones.
            const int changesBefore = int(changed.size());
            if (step == "requestConnect(false)")
                machine.requestConnect(false);
            else if (step == "requestConnect(true)")
                machine.requestConnect(true);
            else if (step == "onConnected")
                machine.onConnected();
            else if (step == "onDataValidated")
                machine.onDataValidated();
            else if (step == "triggerReconnect")
                machine.triggerReconnect();
            else if (step.startsWith("onError("))
                machine.onError(SimConnectError(step.mid(8, 1).toInt()));
            else if (step.startsWith("timeout("))
                machine.onDataGroupTimeout(UpdateGroup(step.mid(8, 1).toInt()));
            else if (step.startsWith("recover("))
                machine.onDataGroupRecovered(UpdateGroup(step.mid(8, 1).toInt()));
            else
                QFAIL(qPrintable(step));
            QCOMPARE(int(machine.state()), states.at(i));
            // A signal exactly when the state moved, carrying both states.
            if (before != machine.state()) {
                QCOMPARE(changed.size(), changesBefore + 1);
                // The signal's arguments are the old state, then the new one.
                QCOMPARE(changed.last().at(0).value<S>(), before);
                QCOMPARE(changed.last().at(1).value<S>(), machine.state());
            } else {
                QCOMPARE(changed.size(), changesBefore);
            }
        }
        for (const QString &line : expectedLog)
            QVERIFY2(log.lines().contains(line), qPrintable(line + "\n" + log.lines().join('\n')));
        QCOMPARE(reconnect.size(), reconnects);
        QCOMPARE(giveUp.size(), giveUps);
    }

    // Failed calls (kind 4) leave the link open: each is reported like a
    // loss, but counts no attempt; only losses use them up, and only they are
    // logged as given up.
    void failedCallsUseNoAttempts()
    {
        tarn::test::LogCapture log(false);
        ConnectionStateMachine machine;
        QSignalSpy reconnect(&machine, &ConnectionStateMachine::shouldReconnect);
        QSignalSpy giveUp(&machine, &ConnectionStateMachine::maxReconnectAttemptsReached);
        machine.requestConnect(true);
        machine.onDataValidated();
        // Seven failed calls emit seven reconnect requests, yet the attempt counter stays at 0.
        for (int i = 0; i < 7; ++i)
            machine.onError(SimConnectError::OperationFailed);
        QCOMPARE(machine.reconnectAttempts(), 0);
        QCOMPARE(reconnect.size(), 7);
        QCOMPARE(giveUp.size(), 0);

        // Five losses bring the counter to 5 and add five requests, 12 in all.
        for (int i = 0; i < 5; ++i)
            machine.triggerReconnect();
        QCOMPARE(machine.reconnectAttempts(), 5);
        // At the maximum, a failed call still asks for a reconnect (13) and does not give up.
        machine.onError(SimConnectError::OperationFailed);
        QCOMPARE(reconnect.size(), 13);
        QCOMPARE(giveUp.size(), 0);
        QCOMPARE(log.count("Max reconnect attempts reached"), 0);

        // A connection failure with all attempts used gives up once, logged as a warning.
        machine.onError(SimConnectError::ConnectionFailed); // no link at all
        QCOMPARE(giveUp.size(), 1);
        QCOMPARE(log.count("Max reconnect attempts reached, giving up"), 1);
        QVERIFY(log.warnings().contains("Max reconnect attempts reached, giving up"));
    }

    // A failed call leaves the link open: when its data flows, the link is
    // connected again (and a data group can time out), as after a fresh
    // connection's first data. After a loss or a fatal error it is not.
    void dataAfterFailedCall_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QList<int>>("changes"); // old and new state of each signal the data brings
        QTest::addColumn<int>("state");
        // The data brings two signals, Disconnected -> Connecting, then Connecting -> Connected,
        // written as the pairs 4,1 and 1,2.
        QTest::newRow("failed while connected") << QStringList{"onDataValidated", "onError(4)"} << QList<int>{4, 1, 1, 2}
                                                << 2;
        QTest::newRow("failed while connecting") << QStringList{"onError(4)"} << QList<int>{4, 1, 1, 2} << 2;
        QTest::newRow("failed twice") << QStringList{"onDataValidated", "onError(4)", "onError(4)"}
                                      << QList<int>{4, 1, 1, 2} << 2;
        // After a loss or a fatal error, data in Disconnected moves nothing, so no signal is seen
        // and the state stays 4.
        QTest::newRow("failed, then lost") << QStringList{"onDataValidated", "onError(4)", "triggerReconnect"}
                                           << QList<int>{} << 4;
        QTest::newRow("failed, then fatal") << QStringList{"onDataValidated", "onError(4)", "onError(2)"}
                                            << QList<int>{} << 4;
    }

    void dataAfterFailedCall()
    {
        QFETCH(QStringList, before);
        QFETCH(QList<int>, changes);
        QFETCH(int, state);
        tarn::test::LogCapture log(false);
        ConnectionStateMachine machine;
        machine.requestConnect(true);
        for (const QString &step : before) {
            if (step == "onDataValidated")
                machine.onDataValidated();
            else if (step == "triggerReconnect")
                machine.triggerReconnect();
            else
                machine.onError(SimConnectError(step.mid(8, 1).toInt()));
        }
        QCOMPARE(machine.state(), S::Disconnected);
        // Attached only now, so the spy sees just the signals caused by the data.
        QSignalSpy changed(&machine, &ConnectionStateMachine::stateChanged);
        machine.onDataValidated();
        QList<int> seen;
        for (const QList<QVariant> &change : changed)
            seen << int(change.at(0).value<S>()) << int(change.at(1).value<S>());
        QCOMPARE(seen, changes);
        QCOMPARE(int(machine.state()), state);
        if (state != 2)
            return;
        // Reconnecting through the data leaves no attempts counted.
        QCOMPARE(machine.reconnectAttempts(), 0);
        machine.onDataGroupTimeout(UpdateGroup::CoreFlight);
        QCOMPARE(machine.state(), S::Degraded);
        log.clear();
        machine.onError(SimConnectError::OperationFailed);
        // Degraded to Disconnected (3 -> 4) is an allowed move, so a failed call from there logs
        // no invalid transition.
        QVERIFY2(log.contains("State transition: 3 -> 4"), qPrintable(log.lines().join('\n')));
        QVERIFY(!log.contains("Invalid state transition"));
    }

    void countersAcrossAttempts()
    {
        tarn::test::LogCapture log(false);
        ConnectionStateMachine machine;
        machine.requestConnect(true);
        // A loss while connecting (1 -> 4) counts attempt 1.
        machine.triggerReconnect();
        machine.requestConnect(false); // keeps the count
        machine.triggerReconnect();
        QCOMPARE(machine.reconnectAttempts(), 2);
        machine.requestConnect(false);
        machine.onDataValidated(); // proof of a good link resets it
        QCOMPARE(machine.reconnectAttempts(), 0);
        // This error sets the counter straight to 5, the maximum.
        machine.onError(SimConnectError::InvalidConfiguration);
        QCOMPARE(machine.reconnectAttempts(), 5);
        // requestConnect(true) clears the counter, while requestConnect(false) keeps it.
        machine.requestConnect(true);
        QCOMPARE(machine.reconnectAttempts(), 0);
    }
};

// The test class is declared in this file, so its moc output is included here to supply the
// Q_OBJECT code.
QTEST_GUILESS_MAIN(tst_ConnectionStateMachine)
#include "tst_ConnectionStateMachine.moc"
