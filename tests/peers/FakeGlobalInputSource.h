#pragma once

#include "platform/GlobalInputSource.h"

namespace tarn::test {

// A global input source that tests drive by hand. start() reports what the
// test set in status (by default: keyboard and mouse both watched).
class FakeGlobalInputSource final : public platform::GlobalInputSource {
    Q_OBJECT

public:
    using platform::GlobalInputSource::GlobalInputSource;

    Status start() override;
    void stop() override;

    void key(int virtualKey, bool down, bool injected = false);
    void mouse(int buttonCode, bool down, bool injected = false);
    // The source stops as if its display went away.
    void lose();

    Status status{true, true, {}, {}};
    bool started = false;
};

} // namespace tarn::test
