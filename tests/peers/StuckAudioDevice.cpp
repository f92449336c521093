/*
 * Replaces PortAudio's stream stop call with one that blocks while the device is stuck, so a test
 * can check that code does not hang on such a stop. The state lives in file-level globals guarded
 * by one mutex and condition variable. The stuck stops, the destructor, release() and the guard
 * thread of returnsWhileStuck all share that state. The constructor sets stuck and installs
 * stuckStop. release() clears stuck and wakes every waiter. The destructor waits until no stop is
 * still held, then installs the normal stop call again.
 */
#include "peers/StuckAudioDevice.h"

#include "peers/AlsaDeviceFixture.h"
#include "voice/PortAudioStreamList.h"

#include <QDebug>
#include <QStringList>

#include <portaudio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tarn::test {

namespace {

std::mutex mutex;
std::condition_variable changed;
bool stuck = false;
StuckAudioDevice::Streams direction = StuckAudioDevice::Streams::Outputs;
// The number of stops blocked in stuckStop; the destructor waits for it to reach zero.
int waiting = 0;

int stuckStop(void *stream)
{
    {
        std::unique_lock lock(mutex);
        const PaStreamInfo *info = Pa_GetStreamInfo(stream);
        // A stream with input latency counts as input; a null info counts as output.
        const bool input = info && info->inputLatency > 0;
        if (stuck && input == (direction == StuckAudioDevice::Streams::Input)) {
            ++waiting;
            // Waking others before waiting lets a thread waiting on the count see it rise.
            changed.notify_all();
            // Returns only once stuck is cleared, by release() or by the guard of
            // returnsWhileStuck.
            changed.wait(lock, [] { return !stuck; });
            --waiting;
            changed.notify_all();
        }
    }
    // Runs after the lock is released, so the real stop never holds the mutex.
    return voice::stopPortAudioStream(stream);
}

} // namespace

StuckAudioDevice::StuckAudioDevice(Streams streams)
{
    {
        std::lock_guard lock(mutex);
        stuck = true;
        direction = streams;
    }
    voice::portAudioStreamEnd().stop.store(&stuckStop);
}

StuckAudioDevice::~StuckAudioDevice()
{
    release();
    {
        std::unique_lock lock(mutex);
        // stuckStop must stay installed until every stop it holds has left it.
        changed.wait(lock, [] { return waiting == 0; });
    }
    voice::portAudioStreamEnd().stop.store(&voice::stopPortAudioStream);
}

int StuckAudioDevice::stopsWaiting() const
{
    std::lock_guard lock(mutex);
    return waiting;
}

void StuckAudioDevice::release()
{
    {
        std::lock_guard lock(mutex);
        stuck = false;
    }
    changed.notify_all();
}

bool StuckAudioDevice::returnsWhileStuck(const std::function<void()> &work, int guardMs)
{
    bool returned = false;
    bool fired = false;
    std::thread guard([&] {
        std::unique_lock lock(mutex);
        // The wait returns false only when returned is still false at the timeout; the guard then
        // clears stuck itself, freeing the stops that hold work.
        if (!changed.wait_for(lock, std::chrono::milliseconds(guardMs), [&] { return returned; })) {
            fired = true;
            stuck = false;
            changed.notify_all();
        }
    });
    work();
    {
        std::lock_guard lock(mutex);
        returned = true;
    }
    changed.notify_all();
    guard.join();
    // With guardMs 20000, work that returns after 5 s gives true; work freed by the guard after 20
    // s gives false.
    return !fired;
}

int nullDeviceIndex(const QList<voice::DeviceInfo> &devices)
{
    QStringList names;
    for (const auto &device : devices) {
        if (QString::fromStdString(device.name) == AlsaDeviceFixture::nullDevice())
            return device.index;
        names << QString::fromStdString(device.name);
    }
    // What PortAudio offered instead says why: none at all when it could not
    // read ALSA's configuration, another fixture's when an earlier
    // initialisation still holds PortAudio (its list is made once).
    qWarning().noquote() << QStringLiteral("nullDeviceIndex: no %1 among PortAudio's %2 devices (%3); HOME is %4")
                                .arg(AlsaDeviceFixture::nullDevice(), QString::number(devices.size()),
                                     names.join(QStringLiteral(", ")), qEnvironmentVariable("HOME"));
    return -1;
}

} // namespace tarn::test
