#pragma once

#include "platform/GlobalInputSource.h"

namespace tarn::platform {

// Low-level keyboard and mouse hooks on the installing thread, which must run
// a message loop (the GUI thread). One source at a time.
class WindowsInputSource final : public GlobalInputSource {
    Q_OBJECT

public:
    explicit WindowsInputSource(QObject *parent = nullptr);
    ~WindowsInputSource() override;

    Status start() override;
    void stop() override;

    void deliver(const GlobalInputEvent &event) { emit inputEvent(event); }

private:
    void *m_keyboardHook = nullptr;
    void *m_mouseHook = nullptr;
};

} // namespace tarn::platform
