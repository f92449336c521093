#pragma once

#include "fsd/pdu/PDUBase.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace tarn::fsd::pdu {

// Removes a controller or observer from the network.
class DeleteATC : public PDUBase
{
public:
    DeleteATC();
    DeleteATC(QString from, QString cid);

    QStringList toTokens() const;
    static DeleteATC fromTokens(const QStringList &tokens);

    QString cid;
};

} // namespace tarn::fsd::pdu

namespace tarn::fsd {
QString serialize(const pdu::DeleteATC &pdu);
} // namespace tarn::fsd

Q_DECLARE_METATYPE(tarn::fsd::pdu::DeleteATC)
