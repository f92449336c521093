/*
 * Builds a SimConnectSession with a QSignalSpy on each of its signals, a captured log and a
 * SimConnectSessionTestAccess peer. It also supplies helpers that assemble raw SimObject data
 * messages and queue them through scs_queue_raw. A test calls resetStandIn, then open, which
 * connects, optionally repeats the adapter's set-up calls and runs one dispatch. From then on the
 * spies record each signal the session emits.
 */
#pragma once

// A SimConnect session against the stand-in, driven the way the MSFS adapter
// drives it, with every signal recorded.

#include "peers/LogCapture.h"
#include "peers/SimConnectSessionTestAccess.h"
#include "peers/SimConnectStandInControl.h"
#include "simulator/msfs/SimConnectAbi.h"
#include "simulator/msfs/SimConnectSession.h"

#include <QByteArray>
#include <QSignalSpy>

#include <cstring>
#include <memory>

namespace tarn::test {

using namespace tarn::simulator::msfs;

struct SessionRig {
    LogCapture log{false};
    // Members are built in declaration order, so session exists before access and the spies that
    // take it.
    std::unique_ptr<SimConnectSession> session = std::make_unique<SimConnectSession>();
    SimConnectSessionTestAccess access{*session};
    QSignalSpy connected{session.get(), &SimConnectSession::connected};
    QSignalSpy disconnected{session.get(), &SimConnectSession::disconnected};
    QSignalSpy errors{session.get(), &SimConnectSession::errorOccurred};
    QSignalSpy data{session.get(), &SimConnectSession::dataReceived};
    QSignalSpy profiles{session.get(), &SimConnectSession::runtimeProfileDetected};
    QSignalSpy created{session.get(), &SimConnectSession::remoteAircraftCreated};
    QSignalSpy createFailed{session.get(), &SimConnectSession::remoteAircraftCreateFailed};
    QSignalSpy removed{session.get(), &SimConnectSession::remoteAircraftRemoved};
    QSignalSpy traffic{session.get(), &SimConnectSession::trafficSnapshotReceived};
    QSignalSpy titles{session.get(), &SimConnectSession::userAircraftTitleDetected};
    QSignalSpy inputs{session.get(), &SimConnectSession::inputEventValueChanged};

    // Connects; with setUp, registers, subscribes and enumerates on connected
    // as the adapter does, then runs one dispatch tick (the open message).
    bool open(bool setUp = true)
    {
        // A failed connect returns false at once, before any set-up call or dispatch.
        if (!session->connectToSim())
            return false;
        if (setUp) {
            session->registerDataDefinitions();
            // Subscribes every UpdateGroup value from 0 to 3.
            for (int g = 0; g < 4; ++g)
                session->subscribeDataGroup(UpdateGroup(g));
            session->enumerateInputEvents();
        }
        access.dispatch();
        return true;
    }

    // The message is the second argument of the last errorOccurred emission; the result is empty
    // when none was emitted.
    QString lastError() const { return errors.isEmpty() ? QString() : errors.last().at(1).toString(); }
    QStringList logLines() const { return log.lines(); }
    bool logged(const QString &line) const { return log.lines().contains(line); }
};

// Starts the stand-in afresh with the given folder of library files.
inline void resetStandIn(const QString &situation = QStringLiteral("full"))
{
    // scs_reset runs first, then the library directory is set to simConnectStandInFolder's folder
    // for situation.
    scs_reset();
    SimConnectSession::setLibraryDirectory(simConnectStandInFolder(situation));
}

// A SIMOBJECT_DATA(_BYTYPE) message with the block appended to the 40-byte header.
inline QByteArray dataMessage(std::uint32_t requestId, const QByteArray &block,
                              std::uint32_t id = abi::SIMCONNECT_RECV_ID_SIMOBJECT_DATA, std::uint32_t objectId = 0,
                              std::uint32_t entry = 0, std::uint32_t outOf = 1)
{
    abi::SIMCONNECT_RECV_SIMOBJECT_DATA header{};
    header.dwID = id;
    header.dwRequestID = requestId;
    header.dwObjectID = objectId;
    header.dwentrynumber = entry;
    header.dwoutof = outOf;
    // Only the first simObjectDataHeaderSize bytes of the header are copied; the block follows
    // them.
    QByteArray bytes(reinterpret_cast<const char *>(&header), abi::simObjectDataHeaderSize);
    bytes.append(block);
    // dwSize is written after the append so it counts header and block: a 40-byte header and an
    // 8-byte block give 48.
    reinterpret_cast<abi::SIMCONNECT_RECV *>(bytes.data())->dwSize = std::uint32_t(bytes.size());
    return bytes;
}

template <typename T>
void append(QByteArray &bytes, T value)
{
    // Copies the value's bytes as they lie in memory, so T should be a plain value type.
    bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
}

inline void queue(const QByteArray &message)
{
    scs_queue_raw(message.constData(), std::uint32_t(message.size()));
}

} // namespace tarn::test
