#pragma once

#include "fsd/pdu/PDUBase.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace tarn::fsd::pdu {

// Asks the server for a station's weather report.
class MetarRequest : public PDUBase
{
public:
    MetarRequest();
    MetarRequest(QString from, QString station);

    QStringList toTokens() const;
    static MetarRequest fromTokens(const QStringList &tokens);

    QString station;
};

} // namespace tarn::fsd::pdu
