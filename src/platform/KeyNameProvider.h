#pragma once

#include <QString>

namespace tarn::platform {

// The system's English name of a key, as Windows names it from the key's
// scan code without the extended-key bit: right-hand keys read like their
// left-hand twins, and the navigation keys like their keypad twins.
class KeyNameProvider {
public:
    // Scan code the virtual key maps to (0 when none).
    static int scanCode(int virtualKey);
    // Name of a key by its virtual-key code; empty when the system has none.
    static QString keyName(int virtualKey);
};

} // namespace tarn::platform
