/*
 * Converts between the stored push-to-talk key text and PttBinding, and builds the name shown to
 * the user. parsePttKey and pttKeyText undo each other for well-formed text: "js:3:7" parses to
 * Joystick with joystickId 3 and code 7, and prints back as "js:3:7". normalizePttKey checks only
 * the prefix, so a bad number passes it and later reads as 0.
 */
#include "input/PttKey.h"

#include "platform/KeyNameProvider.h"

#include <QCoreApplication>
#include <QStringList>

namespace tarn::input {

namespace {

// Decimal 32-bit int; anything else reads as 0.
int toInt(QStringView text)
{
    // A failed parse gives 0, so "kb:" and "kb:abc" both read as code 0, the same as "kb:0".
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

// Uses the PttService translation context, so these strings are translated along with the
// service's own.
QString tr(const char *text)
{
    return QCoreApplication::translate("tarn::input::PttService", text);
}

} // namespace

// Matching is case-sensitive and checks the prefix only: "KB:5" gives an empty text, while "kb:"
// and "kb:x" pass unchanged.
QString normalizePttKey(const QString &text)
{
    if (text.startsWith(QLatin1String("kb:")) || text.startsWith(QLatin1String("ms:"))
        || text.startsWith(QLatin1String("js:")))
        return text;
    return {};
}

PttBinding parsePttKey(const PttKey &key)
{
    PttBinding binding;
    const QString &text = key.text;
    if (text.startsWith(QLatin1String("kb:"))) {
        binding.device = PttDeviceKind::Keyboard;
        binding.code = toInt(QStringView(text).mid(3));
    } else if (text.startsWith(QLatin1String("ms:"))) {
        binding.device = PttDeviceKind::Mouse;
        binding.code = toInt(QStringView(text).mid(3));
    } else if (text.startsWith(QLatin1String("js:"))) {
        // KeepEmptyParts keeps fields in place: "js::5" gives ["js", "", "5"], so the id reads as
        // 0 and the code as 5. Fields after the third are ignored.
        const QStringList parts = text.split(QLatin1Char(':'), Qt::KeepEmptyParts);
        binding.device = PttDeviceKind::Joystick;
        binding.joystickId = parts.size() > 1 ? toInt(parts.at(1)) : 0;
        binding.code = parts.size() > 2 ? toInt(parts.at(2)) : 0;
    }
    // Text with no known prefix leaves the binding at PttBinding's defaults.
    return binding;
}

QString pttKeyText(const PttBinding &binding)
{
    switch (binding.device) {
    case PttDeviceKind::Keyboard:
        return QStringLiteral("kb:%1").arg(binding.code);
    case PttDeviceKind::Mouse:
        return QStringLiteral("ms:%1").arg(binding.code);
    case PttDeviceKind::Joystick:
        return QStringLiteral("js:%1:%2").arg(binding.joystickId).arg(binding.code);
    }
    // Reached only for a device value outside the three cases.
    return {};
}

QString pttKeyDisplayName(const PttKey &key)
{
    const QString &text = key.text;
    if (text.isEmpty())
        return {};
    if (text.startsWith(QLatin1String("ms:"))) {
        const int button = toInt(QStringView(text).mid(3));
        switch (button) {
        case 1:
            return tr("鼠标左键");
        case 2:
            return tr("鼠标右键");
        case 4:
            return tr("鼠标中键");
        case 8:
            return tr("鼠标侧键1");
        case 16:
            return tr("鼠标侧键2");
        default:
            return tr("鼠标键 %1").arg(button);
        }
    }
    if (text.startsWith(QLatin1String("js:"))) {
        const QStringList parts = text.split(QLatin1Char(':'), Qt::KeepEmptyParts);
        // parts.value gives an empty string for a missing field, so "js:2" shows an empty button.
        // The fields are shown as stored, not parsed.
        return tr("手柄 %1 按钮 %2").arg(parts.value(1), parts.value(2));
    }
    // Any other text, normally "kb:", is read as a keyboard code after its first three characters.
    const int virtualKey = toInt(QStringView(text).mid(3));
    const QString name = platform::KeyNameProvider::keyName(virtualKey);
    if (!name.isEmpty())
        return name;
    // Two-digit lowercase hex with zero padding: code 5 shows "05", code 26 shows "1a".
    return tr("键 0x%1").arg(virtualKey, 2, 16, QLatin1Char('0'));
}

} // namespace tarn::input
