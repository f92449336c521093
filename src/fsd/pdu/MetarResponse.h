/*
 * Declares the server's weather report as a plain value whose two-argument constructor fixes the
 * sender to SERVER, with its token conversion both ways.
 */
#pragma once

#include "fsd/pdu/PDUBase.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace tarn::fsd::pdu {

// A weather report from the server.
class MetarResponse : public PDUBase
{
public:
    MetarResponse();
    MetarResponse(QString to, QString metar);

    QStringList toTokens() const;
    static MetarResponse fromTokens(const QStringList &tokens);

    QString metar;
};

} // namespace tarn::fsd::pdu

Q_DECLARE_METATYPE(tarn::fsd::pdu::MetarResponse)
