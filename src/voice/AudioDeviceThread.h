#pragma once

#include <QtGlobal>

#include <functional>

namespace tarn::voice {

// The one thread of the process on which every call into PortAudio that may
// wait on the sound server runs: its initialisation and termination, the
// device lists, and every stream's open, start, stop and close. The window's
// thread only posts work here and reads what the work reports back, so a
// sound server that stops answering holds this thread, never the window, the
// logout or the quit. Work runs in the order posted. The thread is never
// joined: it may be held in the sound server when the process ends.
namespace audioDeviceThread {

void post(std::function<void()> work);
// True on the device thread itself.
bool isCurrent();
// Runs the work on the device thread and waits for it however long it takes;
// runs it at once when called there. For the engine's own callers that may
// wait (tests, the engine's destruction once idle), never the window.
void runAndWait(const std::function<void()> &work);

// Stream stops left running on threads of their own (their device never let
// them end), whichever engine left them: a new voice session is refused while
// any runs, as its streams could not start beside them.
void stopLeftRunning();
void leftStopEnded();
bool anyStopLeftRunning();
// How long ago the last piece of work ended: a thread that goes on ending
// work is slow (a busy machine), one that has ended none for long is held.
qint64 msSinceWorkEnded();
// Processor time the device thread has used so far (us), or -1 when unknown:
// a thread held in the sound server uses none, one that works through a long
// piece of work (PortAudio's start on a slow machine) goes on using it.
qint64 cpuUsedUs();
// True while the device thread runs, waits for the processor or for the disk
// (loading the sound system's libraries on a cold start), as opposed to being
// asleep waiting (on the sound server); false when the system cannot tell.
bool isBusy();
// Whether the device thread has used processor time since it had used
// `cpuSeen` (from the last call; -1 at first, which this updates), or is busy
// now: a thread held in the sound server does neither.
bool worksSince(qint64 &cpuSeen);

// Test seam: called on the device thread between taking a piece of work and
// asking the exit's gate for it, so that a test can begin the exit there;
// nullptr (as it starts) for nothing.
void setBeforeGateHook(void (*hook)());

} // namespace audioDeviceThread

} // namespace tarn::voice
