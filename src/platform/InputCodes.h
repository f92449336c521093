#pragma once

namespace tarn::platform {

// Windows virtual-key code of a Linux evdev key code (X11 key codes are
// evdev codes + 8); 0 for keys without one. Left and right modifiers stay
// apart (right Ctrl is 0xA3), as low-level keyboard hooks report them.
int virtualKeyFromEvdev(unsigned evdevCode);

// Mouse button code of an X11 button: 1 left, 2 right, 4 middle, 8 back,
// 16 forward; 0 for the wheel and anything else.
int mouseCodeFromX11Button(unsigned button);

} // namespace tarn::platform
