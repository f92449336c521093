#pragma once

#include "fsd/pdu/PDUBase.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace tarn::fsd::pdu {

// A message to every supervisor; its receiver is always "*S".
class Wallop : public PDUBase
{
public:
    Wallop();
    Wallop(QString from, QString message);

    QStringList toTokens() const;
    static Wallop fromTokens(const QStringList &tokens);

    QString message;
};

} // namespace tarn::fsd::pdu

namespace tarn::fsd {
QString serialize(const pdu::Wallop &pdu);
} // namespace tarn::fsd

Q_DECLARE_METATYPE(tarn::fsd::pdu::Wallop)
