#include "platform/InputCodes.h"

#include <array>
#include <cstdint>

namespace tarn::platform {

namespace {

// Indexed by evdev code; 0 = no virtual key.
constexpr std::array<std::uint8_t, 195> makeEvdevTable()
{
    std::array<std::uint8_t, 195> t{};
    t[1] = 0x1B; // Esc
    for (int i = 0; i < 9; ++i)
        t[2 + i] = std::uint8_t('1' + i);
    t[11] = '0';
    t[12] = 0xBD; // -
    t[13] = 0xBB; // =
    t[14] = 0x08; // Backspace
    t[15] = 0x09; // Tab
    const char row1[] = "QWERTYUIOP";
    for (int i = 0; i < 10; ++i)
        t[16 + i] = std::uint8_t(row1[i]);
    t[26] = 0xDB; // [
    t[27] = 0xDD; // ]
    t[28] = 0x0D; // Enter
    t[29] = 0xA2; // left Ctrl
    const char row2[] = "ASDFGHJKL";
    for (int i = 0; i < 9; ++i)
        t[30 + i] = std::uint8_t(row2[i]);
    t[39] = 0xBA; // ;
    t[40] = 0xDE; // '
    t[41] = 0xC0; // `
    t[42] = 0xA0; // left Shift
    t[43] = 0xDC; // backslash
    const char row3[] = "ZXCVBNM";
    for (int i = 0; i < 7; ++i)
        t[44 + i] = std::uint8_t(row3[i]);
    t[51] = 0xBC; // ,
    t[52] = 0xBE; // .
    t[53] = 0xBF; // /
    t[54] = 0xA1; // right Shift
    t[55] = 0x6A; // keypad *
    t[56] = 0xA4; // left Alt
    t[57] = 0x20; // Space
    t[58] = 0x14; // Caps Lock
    for (int i = 0; i < 10; ++i)
        t[59 + i] = std::uint8_t(0x70 + i); // F1..F10
    t[69] = 0x90; // Num Lock
    t[70] = 0x91; // Scroll Lock
    t[71] = 0x67; // keypad 7
    t[72] = 0x68;
    t[73] = 0x69;
    t[74] = 0x6D; // keypad -
    t[75] = 0x64; // keypad 4
    t[76] = 0x65;
    t[77] = 0x66;
    t[78] = 0x6B; // keypad +
    t[79] = 0x61; // keypad 1
    t[80] = 0x62;
    t[81] = 0x63;
    t[82] = 0x60; // keypad 0
    t[83] = 0x6E; // keypad .
    t[86] = 0xE2; // the extra key of 102-key layouts
    t[87] = 0x7A; // F11
    t[88] = 0x7B; // F12
    t[96] = 0x0D; // keypad Enter
    t[97] = 0xA3; // right Ctrl
    t[98] = 0x6F; // keypad /
    t[99] = 0x2C; // Print Screen
    t[100] = 0xA5; // right Alt
    t[102] = 0x24; // Home
    t[103] = 0x26; // Up
    t[104] = 0x21; // Page Up
    t[105] = 0x25; // Left
    t[106] = 0x27; // Right
    t[107] = 0x23; // End
    t[108] = 0x28; // Down
    t[109] = 0x22; // Page Down
    t[110] = 0x2D; // Insert
    t[111] = 0x2E; // Delete
    t[113] = 0xAD; // Mute
    t[114] = 0xAE; // Volume Down
    t[115] = 0xAF; // Volume Up
    t[119] = 0x13; // Pause
    t[125] = 0x5B; // left Windows
    t[126] = 0x5C; // right Windows
    t[127] = 0x5D; // Menu
    t[163] = 0xB0; // next track
    t[164] = 0xB3; // play/pause
    t[165] = 0xB1; // previous track
    t[166] = 0xB2; // stop
    for (int i = 0; i < 12; ++i)
        t[183 + i] = std::uint8_t(0x7C + i); // F13..F24
    return t;
}

constexpr auto evdevTable = makeEvdevTable();

} // namespace

int virtualKeyFromEvdev(unsigned evdevCode)
{
    return evdevCode < evdevTable.size() ? evdevTable[evdevCode] : 0;
}

int mouseCodeFromX11Button(unsigned button)
{
    switch (button) {
    case 1:
        return 1;
    case 3:
        return 2;
    case 2:
        return 4;
    case 8:
        return 8;
    case 9:
        return 16;
    default:
        return 0; // 4..7 are the wheel
    }
}

} // namespace tarn::platform
