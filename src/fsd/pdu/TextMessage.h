#pragma once

#include "fsd/pdu/PDUBase.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace tarn::fsd::pdu {

// A private message or server notice; the text may hold ":" and is the last
// field.
class TextMessage : public PDUBase
{
public:
    TextMessage();
    TextMessage(QString from, QString to, QString message);

    QStringList toTokens() const;
    static TextMessage fromTokens(const QStringList &tokens);

    QString message;
};

} // namespace tarn::fsd::pdu

namespace tarn::fsd {
QString serialize(const pdu::TextMessage &pdu);
} // namespace tarn::fsd

Q_DECLARE_METATYPE(tarn::fsd::pdu::TextMessage)
