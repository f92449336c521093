/*
 * Decides when push-to-talk is held. Keys and mouse buttons arrive from a global input source;
 * joysticks are read through SDL on a 16 ms timer that runs only while listening for a binding or
 * bound to a joystick. A matching press sets the active state and emits activeChanged; while
 * listening, the next press becomes the binding instead. shared() hands out owners of one handler,
 * and instance() keeps a process-wide share until destroyInstance().
 */
#include "input/PttHandler.h"

#include "platform/GlobalInputSource.h"

#include <QDebug>
#include <QTimer>

#include <SDL.h>

namespace tarn::input {

namespace {

// The handler while anyone holds it; the process's own share from instance().
std::weak_ptr<PttHandler> &current()
{
    // Weak, so the handler is destroyed when its last owner lets go and shared() builds a new one
    // on the next call.
    static std::weak_ptr<PttHandler> handler;
    return handler;
}
std::shared_ptr<PttHandler> &processShare()
{
    static std::shared_ptr<PttHandler> handler;
    return handler;
}

PttHandler::SourceFactory &sourceFactory()
{
    // Read only by the constructor, so a factory set after a handler exists takes effect only for
    // the next handler built.
    static PttHandler::SourceFactory factory;
    return factory;
}

constexpr Uint32 joystickSubsystems = SDL_INIT_JOYSTICK | SDL_INIT_EVENTS;

} // namespace

std::shared_ptr<PttHandler> PttHandler::shared()
{
    std::shared_ptr<PttHandler> handler = current().lock();
    if (!handler) {
        handler.reset(new PttHandler);
        current() = handler;
    }
    return handler;
}

PttHandler *PttHandler::instance()
{
    // Reuses a handler already held through shared(), so both routes reach the same object.
    if (!processShare())
        processShare() = shared();
    return processShare().get();
}

void PttHandler::destroyInstance()
{
    // Drops only the process share; the handler lives on while any shared() owner remains.
    processShare().reset();
}

void PttHandler::setInputSourceFactory(SourceFactory factory)
{
    sourceFactory() = std::move(factory);
}

PttHandler::PttHandler()
{
    qRegisterMetaType<tarn::input::PttBinding>();

    const SourceFactory &factory = sourceFactory();
    m_source = factory ? factory() : platform::GlobalInputSource::createDefault();
    if (m_source) {
        const platform::GlobalInputSource::Status status = m_source->start();
        if (!status.keyboard)
            qWarning() << "PttHandler: keyboard hook failed, error:" << status.keyboardError;
        if (!status.mouse)
            qWarning() << "PttHandler: mouse hook failed, error:" << status.mouseError;
        // Direct connection: onInput runs on the thread that emits the event, not through the
        // event loop.
        connect(m_source.get(), &platform::GlobalInputSource::inputEvent, this, &PttHandler::onInput,
                Qt::DirectConnection);
        connect(m_source.get(), &platform::GlobalInputSource::inputLost, this, &PttHandler::onInputLost);
    }

    // Created after the source is connected and not started here; updateJoystickPolling starts it.
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(16);
    connect(m_pollTimer, &QTimer::timeout, this, &PttHandler::pollJoystick);
}

PttHandler::~PttHandler()
{
    // The timer stops first and the source is disconnected before it stops, so no poll or input
    // reaches a handler being torn down.
    m_pollTimer->stop();
    if (m_source) {
        m_source->disconnect(this);
        m_source->stop();
        m_source.reset();
    }
    closeJoysticks();
    if (SDL_WasInit(joystickSubsystems))
        SDL_QuitSubSystem(joystickSubsystems);
}

void PttHandler::setBinding(const PttBinding &binding)
{
    m_binding = binding;
    m_hasBinding = true;
    // A binding switched while talking would otherwise leave active set, with no release ever
    // matching the new key.
    release();
    // The new binding may be or stop being a joystick, which starts or stops SDL polling.
    updateJoystickPolling();
}

void PttHandler::clearBinding()
{
    m_hasBinding = false;
    release();
    updateJoystickPolling();
}

void PttHandler::startListening()
{
    if (m_listening)
        return;
    m_listening = true;
    updateJoystickPolling();
    emit listeningChanged(true);
}

void PttHandler::stopListening()
{
    if (!m_listening)
        return;
    m_listening = false;
    updateJoystickPolling();
    emit listeningChanged(false);
}

void PttHandler::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    emit activeChanged(active);
}

void PttHandler::release()
{
    if (m_active) {
        m_active = false;
        emit activeChanged(false);
    }
}

// Runs for every key and button of the desktop: compares with the binding and
// returns; nothing is logged or kept.
void PttHandler::onInput(const platform::GlobalInputEvent &event)
{
    // Any event kind other than Key counts as a mouse button.
    const PttDeviceKind kind =
        event.kind == platform::GlobalInputKind::Key ? PttDeviceKind::Keyboard : PttDeviceKind::Mouse;
    if (event.down) {
        // Synthetic key-downs from other programs neither talk nor bind.
        if (kind == PttDeviceKind::Keyboard && event.injected)
            return;
        press(kind, event.code, -1);
    } else if (m_hasBinding && m_binding.device == kind && m_binding.code == event.code && m_active) {
        // Release needs no injection check and clears active only for the bound key or button.
        m_active = false;
        emit activeChanged(false);
    }
}

// A key or button held when the source went away will never report its
// release: stop talking rather than stay keyed.
void PttHandler::onInputLost()
{
    if (m_hasBinding && m_binding.device != PttDeviceKind::Joystick)
        release();
}

void PttHandler::press(PttDeviceKind kind, int code, int joystickId)
{
    if (m_listening) {
        // Capture: the pressed key or button becomes the binding; only joysticks keep their
        // instance id.
        m_binding = {kind, code, kind == PttDeviceKind::Joystick ? joystickId : -1};
        m_hasBinding = true;
        release();
        updateJoystickPolling();
        // Listening is cleared before the second update so SDL shuts down when the new binding is
        // not a joystick.
        m_listening = false;
        updateJoystickPolling();
        emit listeningChanged(false);
        emit bindingCaptured(m_binding);
        return;
    }
    // Joystick presses must also match the instance id; the !m_active test keeps a second key-down
    // while held from emitting activeChanged again.
    if (m_hasBinding && m_binding.device == kind && m_binding.code == code
        && (kind != PttDeviceKind::Joystick || m_binding.joystickId == joystickId) && !m_active) {
        m_active = true;
        emit activeChanged(true);
    }
}

void PttHandler::updateJoystickPolling()
{
    // Does nothing until the constructor has created the timer.
    if (!m_pollTimer)
        return;
    const bool boundToJoystick = m_hasBinding && m_binding.device == PttDeviceKind::Joystick;
    // Neither listening nor bound to a joystick: polling stops and the joystick subsystems are
    // shut down.
    if (!m_listening && !boundToJoystick) {
        m_pollTimer->stop();
        closeJoysticks();
        if (SDL_WasInit(joystickSubsystems))
            SDL_QuitSubSystem(joystickSubsystems);
        return;
    }
    // SDL_WasInit returns only the requested bits that are up, so this runs unless both are.
    if (SDL_WasInit(joystickSubsystems) != joystickSubsystems) {
        // SDL's own SIGINT/SIGTERM handlers would turn the signals into quit
        // events nobody reads, and the program could no longer be stopped.
        SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
        SDL_SetMainReady();
        if (SDL_InitSubSystem(joystickSubsystems) < 0) {
            qWarning() << "SDL_InitSubSystem failed:" << SDL_GetError();
            // The timer is left stopped; the next call retries the init.
            return;
        }
        // Lets joystick events arrive while the application's window is not focused.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        openJoysticks();
    }
    if (!m_pollTimer->isActive())
        m_pollTimer->start();
}

void PttHandler::openJoysticks()
{
    if (!m_joysticks.isEmpty())
        return;
    const int count = SDL_NumJoysticks();
    for (int index = 0; index < count; ++index) {
        if (SDL_Joystick *joystick = SDL_JoystickOpen(index)) {
            m_joysticks.append(joystick);
            qDebug() << "Opened joystick:" << SDL_JoystickName(joystick);
        }
    }
}

void PttHandler::closeJoysticks()
{
    for (SDL_Joystick *joystick : std::as_const(m_joysticks))
        SDL_JoystickClose(joystick);
    m_joysticks.clear();
}

void PttHandler::pollJoystick()
{
    if (!SDL_WasInit(joystickSubsystems))
        return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_JOYDEVICEADDED:
            // For device-added events "which" is a device index; for removal and button events it
            // is an instance id, the value bindings store.
            if (SDL_Joystick *joystick = SDL_JoystickOpen(event.jdevice.which)) {
                m_joysticks.append(joystick);
                qDebug() << "Joystick connected:" << SDL_JoystickName(joystick);
            }
            break;
        case SDL_JOYDEVICEREMOVED: {
            const SDL_JoystickID id = event.jdevice.which;
            // Walks backwards so removeAt keeps later indices valid, closing every entry with this
            // id.
            for (qsizetype i = m_joysticks.size() - 1; i >= 0; --i) {
                if (SDL_JoystickInstanceID(m_joysticks.at(i)) == id) {
                    SDL_JoystickClose(m_joysticks.at(i));
                    m_joysticks.removeAt(i);
                }
            }
            // The removed device's button-up will never come, so talking stops now.
            if (m_hasBinding && m_binding.device == PttDeviceKind::Joystick && m_binding.joystickId == id)
                release();
            break;
        }
        case SDL_JOYBUTTONDOWN:
            if (m_listening) {
                press(PttDeviceKind::Joystick, event.jbutton.button, event.jbutton.which);
            } else if (m_hasBinding && m_binding.device == PttDeviceKind::Joystick
                       && m_binding.joystickId == event.jbutton.which && m_binding.code == event.jbutton.button) {
                setActive(true);
            }
            break;
        case SDL_JOYBUTTONUP:
            if (m_hasBinding && m_binding.device == PttDeviceKind::Joystick
                && m_binding.joystickId == event.jbutton.which && m_binding.code == event.jbutton.button) {
                setActive(false);
            }
            break;
        default:
            break;
        }
        // Capturing a key binding may have shut SDL down under us.
        if (!SDL_WasInit(joystickSubsystems))
            return;
    }
}

} // namespace tarn::input
