#pragma once

#include "fsd/pdu/PDUBase.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace tarn::fsd::pdu {

// A command word with arguments, sent to the server in a "#TM" line. It has no
// serialiser of its own: the FSD client builds its line. A received line of
// this shape is a TextMessage.
class TextCommand : public PDUBase
{
public:
    TextCommand();
    TextCommand(QString from, QString to, QString text, QStringList args);

    QStringList toTokens() const;
    static TextCommand fromTokens(const QStringList &tokens);

    QString text;
    QStringList args;
};

} // namespace tarn::fsd::pdu
