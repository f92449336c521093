#pragma once

#include "fsd/pdu/PDUBase.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace tarn::fsd::pdu {

// The server's authentication challenge; the FSD client answers it itself.
class AuthChallenge : public PDUBase
{
public:
    AuthChallenge();
    AuthChallenge(QString from, QString to, QString challenge);

    QStringList toTokens() const;
    static AuthChallenge fromTokens(const QStringList &tokens);

    QString challenge;
};

} // namespace tarn::fsd::pdu
