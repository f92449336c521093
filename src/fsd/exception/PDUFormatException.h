#pragma once

#include <QException>
#include <QString>

namespace tarn::fsd::exception {

// Raised by a PDU parser when a line has too few tokens; the FSD client
// catches it per line, reports it and goes on with the next line.
class PDUFormatException : public QException
{
public:
    PDUFormatException(QString message, QString rawPacket);

    const QString &message() const { return m_message; }
    const QString &rawPacket() const { return m_rawPacket; }

    void raise() const override;
    PDUFormatException *clone() const override;

private:
    QString m_message;
    QString m_rawPacket;
};

} // namespace tarn::fsd::exception
