#include "core/Clock.h"

#include <QDateTime>
#include <QElapsedTimer>

namespace tarn {

Clock::~Clock() = default;

qint64 Clock::currentMSecsSinceEpoch() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 Clock::currentSecsSinceEpoch() const
{
    const qint64 ms = currentMSecsSinceEpoch();
    // Floor division, so times before the epoch round down as well.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

qint64 Clock::monotonicMSecs() const
{
    static const QElapsedTimer start = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return start.elapsed();
}

const Clock &Clock::system()
{
    static const Clock clock;
    return clock;
}

} // namespace tarn
