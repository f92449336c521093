#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>

#include <memory>

class QTimer;

namespace tarn::test {

// A private PulseAudio server with one output (see Output), started and
// stopped by the fixture. Qt Multimedia on Linux sees audio outputs through a
// PulseAudio server only (neither ALSA plug-in devices nor a JACK server
// count); a program started with PULSE_SERVER set to server() has this
// output.
class PulseServerFixture {
public:
    enum class Devices {
        // The output "tarn_output" (its monitor the only input).
        Output,
        // Also a headset that is not the default: the sink "tarn_headset_out"
        // and the source "tarn_headset_in" (AlsaDeviceFixture's "tarn_headset"
        // reaches them), beside the default input, the source "tarn_input".
        OutputAndHeadset,
    };
    static QString headsetOutput() { return QStringLiteral("tarn_headset_out"); }
    static QString headsetInput() { return QStringLiteral("tarn_headset_in"); }

    explicit PulseServerFixture(Devices devices = Devices::Output);
    ~PulseServerFixture();
    PulseServerFixture(const PulseServerFixture &) = delete;
    PulseServerFixture &operator=(const PulseServerFixture &) = delete;

    // What the one output is. A null sink paces itself by the clock, and
    // after a stall renders the stalled time as fast as it can: a sound that
    // begins meanwhile passes in a moment, and a recorder of its monitor
    // loses what overflows its buffer. A device is played as a sound card
    // plays: a thread of the fixture takes its samples in real time whatever
    // the server does (a stalled server leaves silence, as an underrun does),
    // so what it takes is what a listener hears, when he hears it.
    enum class Output { NullSink, Device };
    // Before start().
    void setOutput(Output output) { m_output = output; }
    Output output() const { return m_output; }

    // False (see log()) when pulseaudio is missing or does not accept
    // clients within the timeout.
    bool start(int timeoutMs = 20000);
    void stop();
    // The server stalls (SIGSTOP) as a hung one does: its clients' calls
    // that wait for an answer wait until it runs again (SIGCONT).
    void pause();
    void resume();
    // As pause(), and the server runs again by itself after resumeAfterMs,
    // whatever this thread is doing: a wait on the stall that holds this
    // thread then ends, and the test fails rather than hangs. A later pause()
    // (the stall goes on) or resume() takes it back.
    void pauseFor(int resumeAfterMs);
    // While the server is stalled: connections that wait for it to take them,
    // as its other clients leave them behind during a stall (each device a
    // program reads or opens, each try again), until its queue of them is
    // full. A client's connect then fails at once instead of waiting for the
    // server. They are let go as it runs again (resume(), stop()). The number
    // of connections left waiting.
    int fillPendingConnections();

    // The value for PULSE_SERVER: "unix:" and the server's socket.
    QString server() const;
    // Every stream that ALSA's PulseAudio plug-in (PortAudio's ALSA devices)
    // has opened on the server so far, in order, as the server logged it:
    // "capture <source>" or "playback <sink>". Opening one PortAudio stream
    // may log it twice.
    QStringList alsaStreamsOpened();
    // The server's process id, 0 when none runs.
    qint64 processId() const { return m_process ? m_process->processId() : 0; }
    QString log() const { return m_log; }

    // The device's samples (48 kHz mono, 16 bit) since the last call, and
    // when the last of them was played (ms on QElapsedTimer's clock). Empty
    // without a device; the oldest are let go when nobody takes them.
    struct Played {
        QByteArray samples;
        qint64 lastAtMs = 0;
    };
    Played takePlayed() const;

private:
    struct SelfResume;
    struct Device;
    void takeBackSelfResume();
    void releasePendingConnections();

    Devices m_devices;
    Output m_output = Output::NullSink;
    std::unique_ptr<Device> m_device;
    std::unique_ptr<QProcess> m_process;
    QString m_socket;
    // What the server has written so far (its log).
    QString m_serverOutput;
    QString m_log;
    bool m_paused = false;
    std::unique_ptr<SelfResume> m_selfResume;
    QList<int> m_pendingConnections;
};

// What reaches a fixture's output, as it plays: its null sink's monitor
// recorded through parec, or what its device played, and the times at which
// sounds begin there. The samples are read as they come, with this thread's
// events.
class PulseOutputRecorder : public QObject {
public:
    explicit PulseOutputRecorder(const PulseServerFixture &server);
    ~PulseOutputRecorder() override;

    // False (see log()) when parec is missing or brings no samples in time
    // (or the device plays none).
    bool start(int timeoutMs = 20000);

    // The recorder's clock, in ms since start(); onsets are on it.
    qint64 now() const { return m_clock.elapsed(); }
    // The times at which a sound began: a sample above the noise floor after
    // at least silenceGapMs of silence.
    QList<qint64> onsets() const { return m_onsets; }
    // Nothing above the noise floor for at least ms (up to the last sample read).
    bool silentFor(qint64 ms) const;
    // The first onset at or after since, waiting for it (events running) up
    // to timeoutMs; -1 when none came.
    qint64 waitForOnset(qint64 since, int timeoutMs);
    // Waits until the output has been silent for ms; false after timeoutMs.
    bool waitForSilence(qint64 ms, int timeoutMs);
    // How long the sound that began at onset stayed above the noise floor,
    // gaps shorter than silenceGapMs included; -1 while it goes on.
    qint64 soundLengthMs(qint64 onset) const;
    QString log() const { return m_log; }

    static constexpr int sampleRate = 48000;
    static constexpr int silenceGapMs = 80;
    static constexpr int noiseFloor = 300; // of 32767

private:
    void readSamples();
    void takeFromDevice();
    // lastAt: the recorder's time at which the last of the samples was played.
    void takeSamples(const QByteArray &samples, qint64 lastAt);

    const QString m_server;
    const PulseServerFixture *const m_fixture;
    QProcess m_process;
    QTimer *m_deviceTimer = nullptr;
    QElapsedTimer m_clock;
    QByteArray m_partial;
    qint64 m_samples = 0;
    qint64 m_lastLoudAt = -1;
    qint64 m_lastReadAt = -1;
    bool m_soundOn = false;
    QList<qint64> m_onsets;
    // Per onset, its last loud sample.
    QList<qint64> m_ends;
    QString m_log;
};

} // namespace tarn::test
