#pragma once

#include "fsd/Enums.h"
#include "fsd/pdu/PDUBase.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace tarn::fsd::pdu {

// The regular pilot report. On the wire the first field is the transponder
// mode letter and the callsign comes second.
class PilotPosition : public PDUBase
{
public:
    PilotPosition();
    PilotPosition(QString from, qint32 transponderCode, bool modeC, bool ident, NetworkRating rating,
                  double latitude, double longitude, qint32 altitude, qint32 pressureAltitude,
                  qint32 groundSpeed, double pitch, double heading, double bank, bool onGround);

    QStringList toTokens() const;
    static PilotPosition fromTokens(const QStringList &tokens);

    qint32 transponderCode = 0;
    bool modeC = false;
    bool ident = false;
    NetworkRating rating = NetworkRating{};
    double latitude = 0.0;
    double longitude = 0.0;
    qint32 altitude = 0;
    qint32 pressureAltitude = 0;
    qint32 groundSpeed = 0;
    double pitch = 0.0;
    double heading = 0.0;
    double bank = 0.0;
    bool onGround = false;
};

} // namespace tarn::fsd::pdu

namespace tarn::fsd {
// Empty (no line) when a number it would write is not finite.
QString serialize(const pdu::PilotPosition &pdu);
} // namespace tarn::fsd

Q_DECLARE_METATYPE(tarn::fsd::pdu::PilotPosition)
