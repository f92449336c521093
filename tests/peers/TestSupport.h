#pragma once

#include "core/Instrumentation.h"

#include <QProcessEnvironment>
#include <QString>

#include <functional>

class QProcess;

namespace tarn::test {

// The tests' times only catch a hang, with room for a machine whose every
// core is busy and for the sanitizer builds.
using tarn::instrumentedSlowdown;

// The folder this test runs in (its own temporary folder, see tarn_add_test).
QString testDirectory();

// A fresh, empty sub-folder of the test folder.
QString makeEmptyDirectory(const QString &name);

// Absolute path of a file in the source tree (for committed fixtures).
QString sourcePath(const QString &relative);

// The environment for a program that is not ours (Xvfb, jackd, and whatever
// they start in turn): the test's own, without the sanitizer runtime that the
// sanitizer runs preload into the tests and without their options, so that
// such a program and its helpers run as they would outside the test. The
// library that gives each process its own JACK metadata folder stays.
QProcessEnvironment foreignProgramEnvironment();

// The file name of that library (tests/peers/PrivateJackState.c), which
// tarn_add_test preloads with TARN_JACK_STATE_DIR set.
inline constexpr char privateJackStateLibrary[] = "libtarn_private_jack_state.so";

// Ends a program a fixture started: asks it to quit, and kills it when it
// has not within 10 s.
void stopChildProcess(QProcess &process);

// For QProcess::setChildProcessModifier: the program gets the signal when the
// test process ends, however it ends (a crash, a kill), so no server of a
// test outlives it; also when the test ended before the program could ask
// for that.
std::function<void()> endsWithTest(int signal);

// In a child process started by a test: becomes the user (uid and gid) that
// TARN_TEST_CHILD_UID names, if it names one, as a pilot who is not root.
// False when that failed.
bool becomeChildUser();

} // namespace tarn::test
