#pragma once

#include "fsd/pdu/PDUBase.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace tarn::fsd::pdu {

// A pilot's aircraft: type code, airline, livery and model hint, as KEY=value
// tokens.
class PlaneInfoResponse : public PDUBase
{
public:
    PlaneInfoResponse();
    PlaneInfoResponse(QString from, QString to, QString equipment, QString airline, QString livery,
                      QString csl);

    QStringList toTokens() const;
    static PlaneInfoResponse fromTokens(const QStringList &tokens);

    QString equipment;
    QString airline;
    QString livery;
    QString csl;
};

// The value of the first token that starts with key + "=", compared without
// regard to case; empty when no token does.
QString findKeyValue(const QStringList &tokens, const QString &key);

} // namespace tarn::fsd::pdu

namespace tarn::fsd {
QString serialize(const pdu::PlaneInfoResponse &pdu);
} // namespace tarn::fsd

Q_DECLARE_METATYPE(tarn::fsd::pdu::PlaneInfoResponse)
