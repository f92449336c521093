#pragma once

#include <QMetaType>
#include <QtGlobal>

namespace tarn::input {

enum class PttDeviceKind : quint8 {
    Keyboard = 0,
    Mouse = 1,
    Joystick = 2,
};

// What push-to-talk is bound to. Keyboard: Windows virtual-key code; mouse:
// button code (1 left, 2 right, 4 middle, 8 and 16 side buttons); joystick:
// SDL button number of the joystick with the SDL instance id joystickId.
struct PttBinding {
    PttDeviceKind device = PttDeviceKind::Keyboard;
    qint32 code = 0;
    qint32 joystickId = -1;

    friend bool operator==(const PttBinding &, const PttBinding &) = default;
};

} // namespace tarn::input

Q_DECLARE_METATYPE(tarn::input::PttBinding)
