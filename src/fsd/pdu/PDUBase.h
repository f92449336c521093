#pragma once

#include <QString>

namespace tarn::fsd::pdu {

// The sender and receiver every PDU carries. PDUs are plain values: no
// virtual operations, no identity.
class PDUBase
{
public:
    PDUBase(QString from, QString to);

    QString from;
    QString to;
};

} // namespace tarn::fsd::pdu
