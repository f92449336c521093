#pragma once

#include "fsd/pdu/PDUBase.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace tarn::fsd::pdu {

// The answer to an authentication challenge.
class AuthResponse : public PDUBase
{
public:
    AuthResponse();
    AuthResponse(QString from, QString to, QString response);

    QStringList toTokens() const;
    static AuthResponse fromTokens(const QStringList &tokens);

    QString response;
};

} // namespace tarn::fsd::pdu

namespace tarn::fsd {
QString serialize(const pdu::AuthResponse &pdu);
} // namespace tarn::fsd
