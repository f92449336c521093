#pragma once

#include "input/PttBinding.h"

#include <QMetaType>
#include <QString>

namespace tarn::input {

// A push-to-talk binding as stored in the settings: "kb:<virtual key>",
// "ms:<mouse button>" or "js:<joystick instance id>:<button>", all decimal.
// An empty text means no binding.
struct PttKey {
    QString text;

    bool isEmpty() const { return text.isEmpty(); }
    friend bool operator==(const PttKey &, const PttKey &) = default;
};

// The text when it starts with "kb:", "ms:" or "js:" (case-sensitive), else empty.
QString normalizePttKey(const QString &text);

// The binding a key text stands for; text of no known form gives {Keyboard, 0, -1}.
PttBinding parsePttKey(const PttKey &key);

// The key text of a binding; empty for an unknown device kind.
QString pttKeyText(const PttBinding &binding);

// How a binding is shown to the user.
QString pttKeyDisplayName(const PttKey &key);

} // namespace tarn::input

Q_DECLARE_METATYPE(tarn::input::PttKey)
