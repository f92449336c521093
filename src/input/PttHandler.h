#pragma once

#include "input/PttBinding.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>

class QTimer;
struct _SDL_Joystick;

namespace tarn::platform {
class GlobalInputSource;
struct GlobalInputEvent;
} // namespace tarn::platform

namespace tarn::input {

// Watches keyboard, mouse and joysticks system-wide and reports when the bound
// input is held (activeChanged). In capture mode the next key, mouse button or
// joystick button pressed becomes the binding (bindingCaptured). One per
// process, used on the GUI thread only, shared by the services that use it.
class PttHandler : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive NOTIFY activeChanged)
    Q_PROPERTY(bool listening READ isListening NOTIFY listeningChanged)

public:
    using SourceFactory = std::function<std::unique_ptr<platform::GlobalInputSource>()>;

    // The process's handler, shared: made when none exists, destroyed when
    // the last holder lets go.
    static std::shared_ptr<PttHandler> shared();
    // The handler, made when none exists; the process keeps a share of it
    // until destroyInstance(), which destroys it unless a service still holds it.
    static PttHandler *instance();
    static void destroyInstance();
    // Where the next handler takes its keyboard and mouse input from; an empty
    // factory restores the platform's own source. Lets tests feed input.
    static void setInputSourceFactory(SourceFactory factory);

    ~PttHandler() override;

    void setBinding(const tarn::input::PttBinding &binding);
    void clearBinding();
    void startListening();
    void stopListening();
    void setActive(bool active);

    bool isActive() const { return m_active; }
    bool isListening() const { return m_listening; }

signals:
    void activeChanged(bool active);
    void listeningChanged(bool listening);
    void bindingCaptured(tarn::input::PttBinding binding);

public slots:
    void pollJoystick();

private:
    PttHandler();

    void onInput(const platform::GlobalInputEvent &event);
    void onInputLost();
    void press(PttDeviceKind kind, int code, int joystickId);
    void release();
    void updateJoystickPolling();
    void openJoysticks();
    void closeJoysticks();

    std::unique_ptr<platform::GlobalInputSource> m_source;
    QTimer *m_pollTimer = nullptr;
    PttBinding m_binding;
    bool m_hasBinding = false;
    bool m_active = false;
    bool m_listening = false;
    QList<_SDL_Joystick *> m_joysticks;
};

} // namespace tarn::input
