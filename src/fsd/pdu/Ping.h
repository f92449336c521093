#pragma once

#include "fsd/pdu/PDUBase.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace tarn::fsd::pdu {

// A liveness probe; the timestamp is carried as text and never converted.
class Ping : public PDUBase
{
public:
    Ping();
    Ping(QString from, QString to, QString timestamp);

    QStringList toTokens() const;
    static Ping fromTokens(const QStringList &tokens);

    QString timestamp;
};

} // namespace tarn::fsd::pdu

Q_DECLARE_METATYPE(tarn::fsd::pdu::Ping)
