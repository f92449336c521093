/*
 * Specialises QTest::toString for voice byte vectors, packets and control messages so that a
 * failing QCOMPARE prints their values. Each returns a string that QTest frees after printing it.
 */
#pragma once

#include "voice/ControlMessage.h"
#include "voice/VoicePacket.h"

#include <QByteArray>
#include <QString>
#include <QTest>

// Lets QCOMPARE print voice wire values when they differ.
namespace QTest {

template <>
inline char *toString(const std::vector<std::uint8_t> &bytes)
{
    // Bytes print as space-separated hex: {0x01, 0xab} gives "01 ab".
    return toString(QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())).toHex(' '));
}

template <>
inline char *toString(const tarn::voice::VoicePacket &p)
{
    const QByteArray payload(reinterpret_cast<const char *>(p.payload.data()), qsizetype(p.payload.size()));
    // The numeric fields print in decimal and the payload as unbroken hex.
    return qstrdup(QStringLiteral("VoicePacket(cid=%1 transmitter=%2 frequency=%3 callsign=%4 payload=%5)")
                       .arg(QString::number(p.cid), QString::number(p.transmitter), QString::number(p.frequency),
                            QString::fromStdString(p.callsign), QString::fromLatin1(payload.toHex()))
                       .toUtf8()
                       .constData());
}

template <>
inline char *toString(const tarn::voice::ControlMessage &m)
{
    // The message prints in its serialized wire form.
    return qstrdup(tarn::voice::serializeControlMessage(m).c_str());
}

} // namespace QTest
