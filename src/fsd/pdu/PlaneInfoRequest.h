/*
 * Declares the aircraft-information request, which holds only sender and receiver, its token
 * conversion both ways and a serialize overload for the wire line.
 */
#pragma once

#include "fsd/pdu/PDUBase.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace tarn::fsd::pdu {

// Asks a pilot for its aircraft.
class PlaneInfoRequest : public PDUBase
{
public:
    PlaneInfoRequest();
    PlaneInfoRequest(QString from, QString to);

    QStringList toTokens() const;
    static PlaneInfoRequest fromTokens(const QStringList &tokens);
};

} // namespace tarn::fsd::pdu

namespace tarn::fsd {
QString serialize(const pdu::PlaneInfoRequest &pdu);
} // namespace tarn::fsd

Q_DECLARE_METATYPE(tarn::fsd::pdu::PlaneInfoRequest)
