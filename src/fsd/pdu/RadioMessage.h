#pragma once

#include "fsd/pdu/PDUBase.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QList>

namespace tarn::fsd::pdu {

// A message on one or more frequencies (kHz, e.g. 118950); on the wire each is
// "@" and the frequency minus 100000, joined with "&", in place of the
// receiver.
class RadioMessage : public PDUBase
{
public:
    RadioMessage();
    RadioMessage(QString from, QList<qint32> frequencies, QString message);

    QStringList toTokens() const;
    static RadioMessage fromTokens(const QStringList &tokens);

    QList<qint32> frequencies;
    QString message;
};

} // namespace tarn::fsd::pdu

namespace tarn::fsd {
QString serialize(const pdu::RadioMessage &pdu);
} // namespace tarn::fsd

Q_DECLARE_METATYPE(tarn::fsd::pdu::RadioMessage)
