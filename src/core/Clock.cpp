#include "core/Clock.h"

#include <QDateTime>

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

const Clock &Clock::system()
{
    static const Clock clock;
    return clock;
}

} // namespace tarn
