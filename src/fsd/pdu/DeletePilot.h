/*
 * Declares the pilot removal record (sender and cid), with a token writer, a token reader and a
 * serialize for the full line.
 */
#pragma once

#include "fsd/pdu/PDUBase.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace tarn::fsd::pdu {

// Removes a pilot from the network.
class DeletePilot : public PDUBase
{
public:
    DeletePilot();
    // Leaves to empty, since the line has no receiver.
    DeletePilot(QString from, QString cid);

    QStringList toTokens() const;
    static DeletePilot fromTokens(const QStringList &tokens);

    QString cid;
};

} // namespace tarn::fsd::pdu

namespace tarn::fsd {
QString serialize(const pdu::DeletePilot &pdu);
} // namespace tarn::fsd

Q_DECLARE_METATYPE(tarn::fsd::pdu::DeletePilot)
