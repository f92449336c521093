#pragma once

#include "fsd/pdu/PDUBase.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace tarn::fsd::pdu {

// An error report from the server. Whether it is fatal is derived from the
// code and never travels on the wire.
class ProtocolError : public PDUBase
{
public:
    ProtocolError();
    ProtocolError(QString from, QString to, quint8 errorCode, QString parameter, QString message, bool fatal);

    QStringList toTokens() const;
    static ProtocolError fromTokens(const QStringList &tokens);

    quint8 errorCode = 0;
    QString parameter;
    QString message;
    bool fatal = false;
};

} // namespace tarn::fsd::pdu

Q_DECLARE_METATYPE(tarn::fsd::pdu::ProtocolError)
