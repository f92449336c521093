#pragma once

#include "fsd/Enums.h"
#include "fsd/pdu/PDUBase.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QList>

namespace tarn::fsd::pdu {

// The report of a controller or observer. Parsed frequencies are kHz (the wire
// value plus 100000); frequencies to send are held as wire values and written
// unchanged.
class ATCPosition : public PDUBase
{
public:
    ATCPosition();
    ATCPosition(QString from, QList<qint32> frequencies, NetworkFacility facility, qint32 visibilityRange,
                NetworkRating rating, double latitude, double longitude);

    QStringList toTokens() const;
    static ATCPosition fromTokens(const QStringList &tokens);

    QList<qint32> frequencies;
    NetworkFacility facility = NetworkFacility{};
    qint32 visibilityRange = 0;
    NetworkRating rating = NetworkRating{};
    double latitude = 0.0;
    double longitude = 0.0;
};

} // namespace tarn::fsd::pdu

namespace tarn::fsd {
// Empty (no line) when a number it would write is not finite.
QString serialize(const pdu::ATCPosition &pdu);
} // namespace tarn::fsd

Q_DECLARE_METATYPE(tarn::fsd::pdu::ATCPosition)
