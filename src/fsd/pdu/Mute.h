#pragma once

#include "fsd/pdu/PDUBase.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace tarn::fsd::pdu {

// The server mutes or unmutes the client.
class Mute : public PDUBase
{
public:
    Mute();
    Mute(QString from, QString to, bool muted);

    QStringList toTokens() const;
    static Mute fromTokens(const QStringList &tokens);

    bool muted = false;
};

} // namespace tarn::fsd::pdu

Q_DECLARE_METATYPE(tarn::fsd::pdu::Mute)
