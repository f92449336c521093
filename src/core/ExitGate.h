#pragma once

#include "core/Instrumentation.h"

#include <chrono>

namespace tarn {

// The work of a thread the process never joins (it may be held in the sound
// server when the process ends) whose work may load libraries. A library
// loaded while a normal exit unloads the process's own starts up against a
// half-unloaded process and aborts it, so once such an exit begins these
// threads take no new work, and the exit waits for the work they are in,
// within one budget for all of them; past it they are left, with a line on
// the standard error. The program itself ends through std::_Exit and never
// waits here; test programs and checks return from main.
class ExitGate {
public:
    // A gate for the threads of one kind, made on first use and never
    // destroyed (a thread left at the exit still uses it). `threadName` names
    // them in the line of an exit that did not wait for them.
    static ExitGate &make(const char *threadName);

    // A piece of work begins: false once the exit has begun, when the piece
    // is not to be done. Each true is matched by one leave().
    bool enter();
    void leave();
    bool exiting() const;

    // One piece of work for as long as it lasts; false when it is not to be done.
    class Work {
    public:
        explicit Work(ExitGate &gate)
            : m_gate(gate)
            , m_entered(gate.enter())
        {
        }
        ~Work()
        {
            if (m_entered)
                m_gate.leave();
        }
        Work(const Work &) = delete;
        Work &operator=(const Work &) = delete;
        explicit operator bool() const { return m_entered; }

    private:
        ExitGate &m_gate;
        const bool m_entered;
    };

    // How long a normal exit waits for the work in progress: the longest work
    // that ends (PortAudio's start, the media framework's first set-up) takes
    // seconds on a busy machine; a thread held in the sound server is not
    // waited for past it.
    static constexpr std::chrono::milliseconds budget{5000 * instrumentedSlowdown};

    ExitGate(const ExitGate &) = delete;
    ExitGate &operator=(const ExitGate &) = delete;

private:
    explicit ExitGate(const char *threadName);
    struct State;
    State *const m_state;
    static void waitForTheWorkInProgress();
};

} // namespace tarn
