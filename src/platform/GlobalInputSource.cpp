/*
 * Picks the platform's global input source at compile time: the Windows source, the XInput2 source
 * when built with it, or otherwise a source that never starts. Callers get a source only through
 * createDefault and own it through a unique_ptr.
 */
#include "platform/GlobalInputSource.h"

#if defined(Q_OS_WIN)
#include "platform/WindowsInputSource.h"
#elif defined(TARN_HAVE_XINPUT2)
#include "platform/X11InputSource.h"
#endif

namespace tarn::platform {

#if !defined(Q_OS_WIN) && !defined(TARN_HAVE_XINPUT2)
namespace {

// Stands in where the platform offers no global input at all.
class UnavailableInputSource final : public GlobalInputSource {
public:
    Status start() override
    {
        const QString reason = QStringLiteral("global input is not supported on this platform");
        // Both kinds fail with the same reason, so a caller that shows either error text shows the
        // same message.
        return {false, false, reason, reason};
    }
    void stop() override {}
};

} // namespace
#endif

GlobalInputSource::GlobalInputSource(QObject *parent)
    : QObject(parent)
{
}

GlobalInputSource::~GlobalInputSource() = default;

std::unique_ptr<GlobalInputSource> GlobalInputSource::createDefault()
{
#if defined(Q_OS_WIN)
    return std::make_unique<WindowsInputSource>();
#elif defined(TARN_HAVE_XINPUT2)
    return std::make_unique<X11InputSource>();
#else
    return std::make_unique<UnavailableInputSource>();
#endif
}

} // namespace tarn::platform
