#pragma once

#include <QMetaType>
#include <QObject>

namespace tarn::common {
Q_NAMESPACE

// Kinds of text notices; the session maps each to a colour.
enum class MessageType : quint8 {
    Server = 0,
    IncomingPrivate = 1,
    OutgoingPrivate = 2,
    TextOverride = 3,
    IncomingRadioPrimary = 4,
    IncomingRadioSecondary = 5,
    OutgoingRadio = 6,
    Broadcast = 7,
    Wallop = 8,
    Info = 9,
    Error = 10,
};
Q_ENUM_NS(MessageType)

} // namespace tarn::common
