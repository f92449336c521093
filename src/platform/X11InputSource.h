#pragma once

#include "platform/GlobalInputSource.h"

#include <QList>

#include <memory>

class QSocketNotifier;

namespace tarn::platform {

// XInput2 raw key and button events of every device, selected on the root
// window of a display connection of our own (DISPLAY), read through a socket
// notifier on the owning thread. Raw events reach us whichever window has the
// focus and whatever grabs are active, and nothing is taken from other clients.
class X11InputSource final : public GlobalInputSource {
    Q_OBJECT

public:
    explicit X11InputSource(QObject *parent = nullptr);
    ~X11InputSource() override;

    Status start() override;
    void stop() override;

private:
    void readEvents();
    void refreshInjectingDevices();

    struct DisplayCloser {
        void operator()(void *display) const;
    };
    std::unique_ptr<void, DisplayCloser> m_display;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_opcode = -1;
    // Set by Xlib's I/O error path when the server is gone.
    bool m_connectionLost = false;
    // XTEST devices: events from them were synthesised by a program.
    QList<int> m_injectingDevices;
};

} // namespace tarn::platform
