/*
 * Declares the pilot login record: two constructors, a token writer and a token reader that mirror
 * each other by position, and a serialize that turns the record into a full line.
 */
#pragma once

#include "fsd/Enums.h"
#include "fsd/pdu/PDUBase.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace tarn::fsd::pdu {

// Adds a pilot; the client sends it to log in as pilot.
class AddPilot : public PDUBase
{
public:
    AddPilot();
    // Leaves to empty; toTokens writes "SERVER" in the receiver slot instead.
    AddPilot(QString from, QString cid, QString password, NetworkRating rating,
             ProtocolRevision protocolRevision, SimulatorType simulatorType, QString realName);

    QStringList toTokens() const;
    static AddPilot fromTokens(const QStringList &tokens);

    QString cid;
    QString password;
    // The enum fields start value-initialised, so a default-constructed record has defined values.
    NetworkRating rating = NetworkRating{};
    ProtocolRevision protocolRevision = ProtocolRevision{};
    SimulatorType simulatorType = SimulatorType{};
    QString realName;
};

} // namespace tarn::fsd::pdu

namespace tarn::fsd {
QString serialize(const pdu::AddPilot &pdu);
} // namespace tarn::fsd

Q_DECLARE_METATYPE(tarn::fsd::pdu::AddPilot)
