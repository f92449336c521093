/*
 * Turns a virtual-key code into a display name by way of its scan code. On Windows the system does
 * both steps. Elsewhere, one fixed US-layout table maps the virtual key to a scan code and a
 * second table names that scan code, reproducing the Windows names. A key with no entry maps to
 * scan code 0, which has no name, so it comes out as an empty string.
 */
#include "platform/KeyNameProvider.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <array>
#include <cstdint>
#endif

namespace tarn::platform {

#ifdef Q_OS_WIN

int KeyNameProvider::scanCode(int virtualKey)
{
    // MAPVK_VK_TO_VSC returns the scan code without any extended flag, or 0 when the key has no
    // mapping.
    return int(MapVirtualKeyW(UINT(virtualKey), MAPVK_VK_TO_VSC));
}

QString KeyNameProvider::keyName(int virtualKey)
{
    wchar_t buffer[64] = {};
    // The scan code goes into bits 16 to 23 of the argument and the extended-key bit 24 stays
    // clear, which is why right-hand and navigation keys get their twins' names.
    const int length = GetKeyNameTextW(LONG(scanCode(virtualKey)) << 16, buffer, 64);
    return length > 0 ? QString::fromWCharArray(buffer, length) : QString();
}

#else

namespace {

// US layout: virtual key -> scan code, as the system maps them.
constexpr std::array<std::uint8_t, 256> makeScanTable()
{
    // The table starts zero-filled, so every virtual key not set below maps to scan code 0.
    std::array<std::uint8_t, 256> t{};
    t[0x08] = 0x0E; // Backspace
    t[0x09] = 0x0F; // Tab
    t[0x0D] = 0x1C; // Enter
    t[0x10] = 0x2A; // Shift
    t[0x11] = 0x1D; // Ctrl
    t[0x12] = 0x38; // Alt
    t[0x13] = 0x45; // Pause
    t[0x14] = 0x3A; // Caps Lock
    t[0x1B] = 0x01; // Esc
    t[0x20] = 0x39; // Space
    t[0x21] = 0x49; // Page Up
    t[0x22] = 0x51; // Page Down
    t[0x23] = 0x4F; // End
    t[0x24] = 0x47; // Home
    t[0x25] = 0x4B; // Left
    t[0x26] = 0x48; // Up
    t[0x27] = 0x4D; // Right
    t[0x28] = 0x50; // Down
    t[0x2C] = 0x54; // Print Screen
    t[0x2D] = 0x52; // Insert
    t[0x2E] = 0x53; // Delete
    t['0'] = 0x0B;
    // Digits use their ASCII codes as virtual keys; e.g. '1' gets 0x02 and '9' gets 0x0A, while
    // '0' is set on its own above.
    for (int i = 1; i <= 9; ++i)
        t['0' + i] = std::uint8_t(0x01 + i);
    const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    constexpr std::uint8_t letterScans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                              0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                              0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    // letters and letterScans pair by index, so letters[i] gets letterScans[i].
    for (int i = 0; i < 26; ++i)
        t[std::uint8_t(letters[i])] = letterScans[i];
    constexpr std::uint8_t keypadScans[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    for (int i = 0; i < 10; ++i)
        t[0x60 + i] = keypadScans[i];
    t[0x6A] = 0x37; // keypad *
    t[0x6B] = 0x4E; // keypad +
    t[0x6D] = 0x4A; // keypad -
    t[0x6E] = 0x53; // keypad .
    t[0x6F] = 0x35; // keypad /
    for (int i = 0; i < 10; ++i)
        t[0x70 + i] = std::uint8_t(0x3B + i); // F1..F10
    t[0x7A] = 0x57; // F11
    t[0x7B] = 0x58; // F12
    // Eleven consecutive codes: F13 at 0x7C gets 0x64 and F23 at 0x86 gets 0x6E, which is exactly
    // the range that scanName's high list covers.
    for (int i = 0; i < 11; ++i)
        t[0x7C + i] = std::uint8_t(0x64 + i); // F13..F23
    t[0x87] = 0x76; // F24
    // Num Lock and Pause share 0x45 here, so both are named "Pause".
    t[0x90] = 0x45; // Num Lock
    t[0x91] = 0x46; // Scroll Lock
    // Left and right Ctrl, and left and right Alt, each share one scan code, so both Ctrls read
    // "Ctrl". Right Shift has its own code, 0x36, which names[0x36] gives as "Right Shift".
    t[0xA0] = 0x2A; // left Shift
    t[0xA1] = 0x36; // right Shift
    t[0xA2] = 0x1D; // left Ctrl
    t[0xA3] = 0x1D; // right Ctrl
    t[0xA4] = 0x38; // left Alt
    t[0xA5] = 0x38; // right Alt
    t[0xBA] = 0x27; // ;
    t[0xBB] = 0x0D; // =
    t[0xBC] = 0x33; // ,
    t[0xBD] = 0x0C; // -
    t[0xBE] = 0x34; // .
    t[0xBF] = 0x35; // /
    t[0xC0] = 0x29; // `
    t[0xDB] = 0x1A; // [
    t[0xDC] = 0x2B; // backslash
    t[0xDD] = 0x1B; // ]
    t[0xDE] = 0x28; // '
    t[0xE2] = 0x56; // 102nd key
    return t;
}

constexpr auto scanTable = makeScanTable();

// Names of the scan codes without the extended-key bit.
const char *scanName(int scan)
{
    // Indexed by scan code from 0 to 0x58; a nullptr entry marks a code without a name. For
    // example, Home maps to 0x47 and is named "Num 7".
    static constexpr const char *names[0x59] = {
        nullptr,  "Esc",    "1",        "2",        "3",           "4",      "5",       "6",
        "7",      "8",      "9",        "0",        "-",           "=",      "Backspace", "Tab",
        "Q",      "W",      "E",        "R",        "T",           "Y",      "U",       "I",
        "O",      "P",      "[",        "]",        "Enter",       "Ctrl",   "A",       "S",
        "D",      "F",      "G",        "H",        "J",           "K",      "L",       ";",
        "'",      "`",      "Shift",    "\\",       "Z",           "X",      "C",       "V",
        "B",      "N",      "M",        ",",        ".",           "/",      "Right Shift", "Num *",
        "Alt",    "Space",  "Caps Lock", "F1",      "F2",          "F3",     "F4",      "F5",
        "F6",     "F7",     "F8",       "F9",       "F10",         "Pause",  "Scroll Lock", "Num 7",
        "Num 8",  "Num 9",  "Num -",    "Num 4",    "Num 5",       "Num 6",  "Num +",   "Num 1",
        "Num 2",  "Num 3",  "Num 0",    "Num Del",  "Sys Req",     nullptr,  "\\",      "F11",
        "F12",
    };
    if (scan >= 0 && scan < int(sizeof names / sizeof names[0]))
        return names[scan];
    if (scan >= 0x64 && scan <= 0x6E) {
        static constexpr const char *high[] = {"F13", "F14", "F15", "F16", "F17", "F18",
                                               "F19", "F20", "F21", "F22", "F23"};
        // E.g. scan 0x66 is high[2], which is "F15".
        return high[scan - 0x64];
    }
    if (scan == 0x76)
        return "F24";
    return nullptr;
}

} // namespace

int KeyNameProvider::scanCode(int virtualKey)
{
    return virtualKey >= 0 && virtualKey < int(scanTable.size()) ? scanTable[virtualKey] : 0;
}

QString KeyNameProvider::keyName(int virtualKey)
{
    // An unmapped key gives scan code 0, and names[0] is nullptr, so the result is an empty
    // string.
    const char *name = scanName(scanCode(virtualKey));
    return name ? QString::fromLatin1(name) : QString();
}

#endif

} // namespace tarn::platform
