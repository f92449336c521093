/*
 * Converts the ATC position line between its token list and the struct. The list holds the
 * "&"-joined frequencies, facility, visibility range, rating, latitude and longitude, plus a
 * trailing "0" when written. Parsing needs seven tokens, and serialize frames the tokens with the
 * "%" prefix unless a coordinate is not finite.
 */
#include "fsd/pdu/ATCPosition.h"

#include "fsd/LineGrammar.h"

#include <utility>

namespace tarn::fsd::pdu {

using namespace Qt::StringLiterals;

ATCPosition::ATCPosition()
    : PDUBase(QString(), QString())
{
}

ATCPosition::ATCPosition(QString from, QList<qint32> frequencies, NetworkFacility facility,
                         qint32 visibilityRange, NetworkRating rating, double latitude, double longitude)
    : PDUBase(std::move(from), QString())
    , frequencies(std::move(frequencies))
    , facility(facility)
    , visibilityRange(visibilityRange)
    , rating(rating)
    , latitude(latitude)
    , longitude(longitude)
{
}

QStringList ATCPosition::toTokens() const
{
    // Builds the "&"-joined frequency field; an empty frequency list writes an empty field.
    QString list;
    for (qsizetype i = 0; i < frequencies.size(); ++i) {
        if (i > 0)
            list += QLatin1Char('&');
        list += grammar::writeInt(frequencies.at(i));
    }
    return {from,
            list,
            facilityToString(facility),
            grammar::writeInt(visibilityRange),
            networkRatingToString(rating),
            grammar::writeFixed(latitude, 5),
            grammar::writeFixed(longitude, 5),
            u"0"_s};
}

ATCPosition ATCPosition::fromTokens(const QStringList &tokens)
{
    grammar::requireTokens(tokens, 7, "Invalid field count for AtcPosition command.");
    ATCPosition pdu;
    pdu.from = tokens.at(0);
    for (const QStringView part : QStringView(tokens.at(1)).tokenize(u'&', Qt::SkipEmptyParts))
        pdu.frequencies.append(grammar::wrappingAdd(grammar::readInt(part), 100000));
    pdu.facility = facilityFromString(tokens.at(2));
    pdu.visibilityRange = grammar::readInt(tokens.at(3));
    pdu.rating = networkRatingFromString(tokens.at(4));
    // Unreadable or non-finite coordinates read as 0.
    pdu.latitude = grammar::readDouble(tokens.at(5));
    pdu.longitude = grammar::readDouble(tokens.at(6));
    return pdu;
}

} // namespace tarn::fsd::pdu

namespace tarn::fsd {

QString serialize(const pdu::ATCPosition &pdu)
{
    // A number that is not finite has no wire form, and any stand-in such
    // as 0 would be a place: no line rather than a false one.
    if (!grammar::allFinite({pdu.latitude, pdu.longitude}))
        return {};
    return grammar::buildLine(u"%", pdu.toTokens());
}

} // namespace tarn::fsd
