#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace tarn::platform {

enum class GlobalInputKind : quint8 {
    Key,
    MouseButton,
};

// One key or mouse button going down or up anywhere on the desktop.
// Keys carry Windows virtual-key codes (left/right modifiers kept apart);
// mouse buttons carry 1 left, 2 right, 4 middle, 8 and 16 side buttons.
struct GlobalInputEvent {
    GlobalInputKind kind = GlobalInputKind::Key;
    int code = 0;
    bool down = false;
    // Synthesised by another program rather than typed or clicked.
    bool injected = false;
};

// System-wide keyboard and mouse watch, delivered on the thread that owns the
// source. It only observes: no event is ever consumed. Every keystroke of the
// desktop passes through here, passwords included, so nothing on the event
// path logs or keeps a code.
class GlobalInputSource : public QObject {
    Q_OBJECT

public:
    // What start() managed to watch; the error texts say why a kind failed.
    struct Status {
        bool keyboard = false;
        bool mouse = false;
        QString keyboardError;
        QString mouseError;
    };

    explicit GlobalInputSource(QObject *parent = nullptr);
    ~GlobalInputSource() override;

    virtual Status start() = 0;
    virtual void stop() = 0;

    // The source of this platform: XInput2 on X11, low-level hooks on Windows.
    static std::unique_ptr<GlobalInputSource> createDefault();

signals:
    void inputEvent(const tarn::platform::GlobalInputEvent &event);
    // The source stopped on its own (its display went away): no further
    // events, and no release of what is held now.
    void inputLost();
};

} // namespace tarn::platform
