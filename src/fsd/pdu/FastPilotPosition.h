#pragma once

#include "fsd/Enums.h"
#include "fsd/pdu/PDUBase.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace tarn::fsd::pdu {

// The frequent pilot report with velocities. Its kind is the line prefix:
// fast, slow, or stopped (which carries no velocities).
class FastPilotPosition : public PDUBase
{
public:
    FastPilotPosition();
    FastPilotPosition(FastPilotPositionType kind, QString from, double latitude, double longitude,
                      double altitudeTrue, double altitudeAgl, double pitch, double heading, double bank,
                      bool onGround, double velocityX, double velocityY, double velocityZ,
                      double pitchVelocity, double headingVelocity, double bankVelocity,
                      double noseGearAngle);

    QStringList toTokens() const;
    static FastPilotPosition fromTokens(FastPilotPositionType kind, const QStringList &tokens);

    FastPilotPositionType kind = FastPilotPositionType::Stopped;
    double latitude = 0.0;
    double longitude = 0.0;
    double altitudeTrue = 0.0;
    double altitudeAgl = 0.0;
    double pitch = 0.0;
    double heading = 0.0;
    double bank = 0.0;
    bool onGround = false;
    double velocityX = 0.0;
    double velocityY = 0.0;
    double velocityZ = 0.0;
    double pitchVelocity = 0.0;
    double headingVelocity = 0.0;
    double bankVelocity = 0.0;
    double noseGearAngle = 0.0;
};

} // namespace tarn::fsd::pdu

namespace tarn::fsd {
// Empty (no line) when a number it would write is not finite.
QString serialize(const pdu::FastPilotPosition &pdu);
// "#ST" for a stopped report, "#SL" for a slow one, "^" for every other kind.
QString fastPositionPrefix(const pdu::FastPilotPosition &pdu);
} // namespace tarn::fsd

Q_DECLARE_METATYPE(tarn::fsd::pdu::FastPilotPosition)
