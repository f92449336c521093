#pragma once

#include "fsd/pdu/PDUBase.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace tarn::fsd::pdu {

// A ping answer, carrying the ping's timestamp back; the timestamp is carried
// as text and never converted.
class Pong : public PDUBase
{
public:
    Pong();
    Pong(QString from, QString to, QString timestamp);

    QStringList toTokens() const;
    static Pong fromTokens(const QStringList &tokens);

    QString timestamp;
};

} // namespace tarn::fsd::pdu

namespace tarn::fsd {
QString serialize(const pdu::Pong &pdu);
} // namespace tarn::fsd

Q_DECLARE_METATYPE(tarn::fsd::pdu::Pong)
