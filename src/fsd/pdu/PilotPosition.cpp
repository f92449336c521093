/*
 * Converts a pilot position report to and from ten tokens and writes it as an "@" line. Pitch,
 * bank, heading and the on-ground flag travel packed into one unsigned number, and pressure
 * altitude travels as its difference from altitude.
 */
#include "fsd/pdu/PilotPosition.h"

#include "fsd/LineGrammar.h"
#include "fsd/PitchBankHeading.h"

#include <utility>

namespace tarn::fsd::pdu {

using namespace Qt::StringLiterals;

PilotPosition::PilotPosition()
    : PDUBase(QString(), QString())
{
}

PilotPosition::PilotPosition(QString from, qint32 transponderCode, bool modeC, bool ident,
                             NetworkRating rating, double latitude, double longitude, qint32 altitude,
                             qint32 pressureAltitude, qint32 groundSpeed, double pitch, double heading,
                             double bank, bool onGround)
    : PDUBase(std::move(from), QString())
    , transponderCode(transponderCode)
    , modeC(modeC)
    , ident(ident)
    , rating(rating)
    , latitude(latitude)
    , longitude(longitude)
    , altitude(altitude)
    , pressureAltitude(pressureAltitude)
    , groundSpeed(groundSpeed)
    , pitch(pitch)
    , heading(heading)
    , bank(bank)
    , onGround(onGround)
{
}

QStringList PilotPosition::toTokens() const
{
    // Ident outranks mode C: ident gives Y whatever modeC is, mode C alone gives N, neither gives
    // S.
    const QString mode = ident ? u"Y"_s : (modeC ? u"N"_s : u"S"_s);
    return {mode,
            from,
            grammar::writeInt(transponderCode),
            networkRatingToString(rating),
            grammar::writeFixed(latitude, 6),
            grammar::writeFixed(longitude, 6),
            grammar::writeInt(altitude),
            grammar::writeInt(groundSpeed),
            grammar::writeUInt(packPitchBankHeading(pitch, bank, heading, onGround)),
            grammar::writeInt(grammar::wrappingSub(pressureAltitude, altitude))};
}

PilotPosition PilotPosition::fromTokens(const QStringList &tokens)
{
    grammar::requireTokens(tokens, 10, "Invalid field count for PilotPosition command.");
    // Built from the default constructor so the receiver stays empty; the fields are then filled
    // one by one from the tokens.
    PilotPosition pdu;
    const QString &mode = tokens.at(0);
    pdu.ident = mode == "Y"_L1;
    // Y reads back with modeC set too, so an ident report sent with modeC false returns with modeC
    // true; any letter but Y or N clears both.
    pdu.modeC = pdu.ident || mode == "N"_L1;
    pdu.from = tokens.at(1);
    pdu.transponderCode = grammar::readInt(tokens.at(2));
    pdu.rating = networkRatingFromString(tokens.at(3));
    pdu.latitude = grammar::readDouble(tokens.at(4));
    pdu.longitude = grammar::readDouble(tokens.at(5));
    pdu.altitude = grammar::readInt(tokens.at(6));
    // Depends on altitude, read on the line before, so these two steps must keep this order.
    pdu.pressureAltitude = grammar::wrappingAdd(pdu.altitude, grammar::readInt(tokens.at(9)));
    pdu.groundSpeed = grammar::readInt(tokens.at(7));
    const PitchBankHeading pbh = unpackPitchBankHeading(grammar::readUInt(tokens.at(8)));
    pdu.pitch = pbh.pitch;
    pdu.bank = pbh.bank;
    pdu.heading = pbh.heading;
    pdu.onGround = pbh.onGround;
    return pdu;
}

} // namespace tarn::fsd::pdu

namespace tarn::fsd {

QString serialize(const pdu::PilotPosition &pdu)
{
    // A number that is not finite has no wire form, and any stand-in such
    // as 0 would be a place or an attitude: no line rather than a false one.
    if (!grammar::allFinite({pdu.latitude, pdu.longitude, pdu.pitch, pdu.bank, pdu.heading}))
        return {};
    return grammar::buildLine(u"@", pdu.toTokens());
}

} // namespace tarn::fsd
