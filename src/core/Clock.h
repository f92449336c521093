#pragma once

#include <QtGlobal>

namespace tarn {

// Wall-clock time as logic that waits seconds reads it. Tests substitute their
// own subclass so expiry and staleness checks do not depend on real time.
class Clock {
public:
    virtual ~Clock();

    // Milliseconds since 1970-01-01T00:00:00Z.
    virtual qint64 currentMSecsSinceEpoch() const;

    qint64 currentSecsSinceEpoch() const;

    // Milliseconds on a clock that never goes back (not tied to the wall
    // clock); for measuring elapsed time.
    virtual qint64 monotonicMSecs() const;

    // The real clock; lives for the whole process.
    static const Clock &system();
};

} // namespace tarn
