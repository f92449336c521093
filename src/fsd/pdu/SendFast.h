#pragma once

#include "fsd/pdu/PDUBase.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace tarn::fsd::pdu {

// The server switches the fast position reports on or off.
class SendFast : public PDUBase
{
public:
    SendFast();
    SendFast(QString from, QString to, bool enabled);

    QStringList toTokens() const;
    static SendFast fromTokens(const QStringList &tokens);

    bool enabled = false;
};

} // namespace tarn::fsd::pdu

Q_DECLARE_METATYPE(tarn::fsd::pdu::SendFast)
