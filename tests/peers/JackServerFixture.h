#pragma once

#include "peers/ScopedEnvironment.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

struct _jack_client;
struct _jack_port;

namespace tarn::test {

// A private JACK server with the dummy driver (paced in real time, two capture
// and two playback ports), started and stopped by the fixture. start() points
// JACK_DEFAULT_SERVER at it, so PortAudio must be initialised after start()
// and terminated before stop() or destruction.
class JackServerFixture {
public:
    explicit JackServerFixture(int sampleRate = 48000, int periodFrames = 1024);
    ~JackServerFixture();
    JackServerFixture(const JackServerFixture &) = delete;
    JackServerFixture &operator=(const JackServerFixture &) = delete;

    // Starts jackd and waits until it accepts clients. False (see log()) when
    // it does not come up within the timeout.
    bool start(int timeoutMs = 20000);
    void stop();
    bool isRunning() const;

    QString serverName() const;
    int sampleRate() const;
    QString log() const;
    // The server's process id, 0 when none runs.
    qint64 processId() const;

    // Full names of the ports matching a regular expression.
    QStringList outputPorts(const QString &pattern = {}) const;
    QStringList inputPorts(const QString &pattern = {}) const;
    bool connectPorts(const QString &from, const QString &to);
    bool disconnectPorts(const QString &from, const QString &to);
    // Feeds a client's playback back into its own capture: output port n goes
    // to input port n (the last input takes any extra outputs), and both are
    // taken off the system ports.
    bool connectLoopback(const QString &client);

    // Records what the given output ports play, summed, into a buffer of at
    // most maxSeconds; a new call starts afresh. recording() is what came in
    // so far. The fixture's client must be up (start()).
    bool startRecording(const QStringList &ports, int maxSeconds = 20);
    void stopRecording();
    std::vector<float> recording() const;

private:
    static int process(unsigned frames, void *self);

    QStringList ports(const QString &pattern, bool outputs) const;

    QString m_name;
    int m_sampleRate;
    int m_periodFrames;
    std::unique_ptr<QProcess> m_process;
    _jack_client *m_client = nullptr;
    _jack_port *m_recordPort = nullptr;
    QStringList m_recordSources;
    std::vector<float> m_recordBuffer;
    std::atomic<size_t> m_recorded{0};
    std::atomic<bool> m_recording{false};
    // The process callback only tries it, so it never waits for the test.
    mutable std::mutex m_recordMutex;
    ScopedEnvironment m_environment;
};

} // namespace tarn::test
