/*
 * Turns pilot position reports into lines and back. The kind picks both the prefix and the layout.
 * A stopped report carries sender, position, two altitudes, one packed pitch/bank/heading word and
 * the nose gear angle; the other kinds insert six velocities before the nose gear angle.
 * fromTokens must be given the kind because the prefix is not among the tokens, and serialize
 * checks that every number it will write is finite before building the line.
 */
#include "fsd/pdu/FastPilotPosition.h"

#include "fsd/LineGrammar.h"
#include "fsd/PitchBankHeading.h"

#include <utility>

namespace tarn::fsd::pdu {

using namespace Qt::StringLiterals;

FastPilotPosition::FastPilotPosition()
    : PDUBase(QString(), QString())
{
}

FastPilotPosition::FastPilotPosition(FastPilotPositionType kind, QString from, double latitude,
                                     double longitude, double altitudeTrue, double altitudeAgl, double pitch,
                                     double heading, double bank, bool onGround, double velocityX,
                                     double velocityY, double velocityZ, double pitchVelocity,
                                     double headingVelocity, double bankVelocity, double noseGearAngle)
    : PDUBase(std::move(from), QString())
    , kind(kind)
    , latitude(latitude)
    , longitude(longitude)
    , altitudeTrue(altitudeTrue)
    , altitudeAgl(altitudeAgl)
    , pitch(pitch)
    , heading(heading)
    , bank(bank)
    , onGround(onGround)
    , velocityX(velocityX)
    , velocityY(velocityY)
    , velocityZ(velocityZ)
    , pitchVelocity(pitchVelocity)
    , headingVelocity(headingVelocity)
    , bankVelocity(bankVelocity)
    , noseGearAngle(noseGearAngle)
{
}

QStringList FastPilotPosition::toTokens() const
{
    const bool stopped = kind == FastPilotPositionType::Stopped;
    QStringList tokens;
    // Seven tokens when stopped and thirteen otherwise: the six velocities are the difference.
    tokens.reserve(stopped ? 7 : 13);
    // Coordinates keep six decimals and altitudes two. Pitch, bank, heading and on-ground share
    // one unsigned token through packPitchBankHeading, so fromTokens must unpack it the same way.
    tokens << from << grammar::writeFixed(latitude, 6) << grammar::writeFixed(longitude, 6)
           << grammar::writeFixed(altitudeTrue, 2) << grammar::writeFixed(altitudeAgl, 2)
           << grammar::writeUInt(packPitchBankHeading(pitch, bank, heading, onGround));
    if (!stopped) {
        tokens << grammar::writeFixed(velocityX, 4) << grammar::writeFixed(velocityY, 4)
               << grammar::writeFixed(velocityZ, 4) << grammar::writeFixed(pitchVelocity, 4)
               << grammar::writeFixed(headingVelocity, 4) << grammar::writeFixed(bankVelocity, 4);
    }
    // The nose gear angle is always the last token, after the velocities when they are present.
    tokens << grammar::writeFixed(noseGearAngle, 2);
    return tokens;
}

FastPilotPosition FastPilotPosition::fromTokens(FastPilotPositionType kind, const QStringList &tokens)
{
    const bool stopped = kind == FastPilotPositionType::Stopped;
    // The minimum is one below what toTokens writes (6 against 7, 12 against 13), because the nose
    // gear angle is optional on reading and stays 0 when it is absent.
    grammar::requireTokens(tokens, stopped ? 6 : 12, "Invalid field count for FastPilotPosition command.");
    FastPilotPosition pdu;
    pdu.kind = kind;
    pdu.from = tokens.at(0);
    pdu.latitude = grammar::readDouble(tokens.at(1));
    pdu.longitude = grammar::readDouble(tokens.at(2));
    pdu.altitudeTrue = grammar::readDouble(tokens.at(3));
    pdu.altitudeAgl = grammar::readDouble(tokens.at(4));
    const PitchBankHeading pbh = unpackPitchBankHeading(grammar::readUInt(tokens.at(5)));
    pdu.pitch = pbh.pitch;
    pdu.bank = pbh.bank;
    pdu.heading = pbh.heading;
    pdu.onGround = pbh.onGround;
    if (stopped) {
        if (tokens.size() > 6)
            pdu.noseGearAngle = grammar::readDouble(tokens.at(6));
    } else {
        // Velocities sit at indexes 6 to 11, so the nose gear angle moves to index 12 in a moving
        // report, against 6 in a stopped one.
        pdu.velocityX = grammar::readDouble(tokens.at(6));
        pdu.velocityY = grammar::readDouble(tokens.at(7));
        pdu.velocityZ = grammar::readDouble(tokens.at(8));
        pdu.pitchVelocity = grammar::readDouble(tokens.at(9));
        pdu.headingVelocity = grammar::readDouble(tokens.at(10));
        pdu.bankVelocity = grammar::readDouble(tokens.at(11));
        if (tokens.size() > 12)
            pdu.noseGearAngle = grammar::readDouble(tokens.at(12));
    }
    return pdu;
}

} // namespace tarn::fsd::pdu

namespace tarn::fsd {

QString fastPositionPrefix(const pdu::FastPilotPosition &pdu)
{
    switch (pdu.kind) {
    case FastPilotPositionType::Stopped:
        return QStringLiteral("#ST");
    case FastPilotPositionType::Slow:
        return QStringLiteral("#SL");
    default:
        return QStringLiteral("^");
    }
}

} // namespace tarn::fsd

namespace tarn::fsd {

QString serialize(const pdu::FastPilotPosition &pdu)
{
    // A number that is not finite has no wire form, and any stand-in such
    // as 0 would be a place, a level or a motion: no line rather than a false
    // one. A stopped report does not write its velocities.
    if (!grammar::allFinite({pdu.latitude, pdu.longitude, pdu.altitudeTrue, pdu.altitudeAgl, pdu.pitch, pdu.bank,
                             pdu.heading, pdu.noseGearAngle}))
        return {};
    // Velocities are checked only for kinds that write them, so a stopped report whose velocities
    // are not finite still produces a line.
    if (pdu.kind != FastPilotPositionType::Stopped
        && !grammar::allFinite({pdu.velocityX, pdu.velocityY, pdu.velocityZ, pdu.pitchVelocity, pdu.headingVelocity,
                                pdu.bankVelocity}))
        return {};
    // The prefix and the token layout are both chosen from the same kind, so they always agree.
    return grammar::buildLine(fastPositionPrefix(pdu), pdu.toTokens());
}

} // namespace tarn::fsd
