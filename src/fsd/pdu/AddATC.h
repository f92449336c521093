#pragma once

#include "fsd/Enums.h"
#include "fsd/pdu/PDUBase.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace tarn::fsd::pdu {

// Adds a controller or observer; the client sends it to log in as observer.
class AddATC : public PDUBase
{
public:
    AddATC();
    AddATC(QString from, QString realName, QString cid, QString password, NetworkRating rating,
           ProtocolRevision protocolRevision);

    QStringList toTokens() const;
    static AddATC fromTokens(const QStringList &tokens);

    QString realName;
    QString cid;
    QString password;
    NetworkRating rating = NetworkRating{};
    ProtocolRevision protocolRevision = ProtocolRevision{};
};

} // namespace tarn::fsd::pdu

namespace tarn::fsd {
QString serialize(const pdu::AddATC &pdu);
} // namespace tarn::fsd

Q_DECLARE_METATYPE(tarn::fsd::pdu::AddATC)
