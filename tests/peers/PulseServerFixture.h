#pragma once

#include <QProcess>
#include <QString>

#include <memory>

namespace tarn::test {

// A private PulseAudio server with one output, a null sink paced in real time
// as a sound card is, started and stopped by the fixture. Qt Multimedia on
// Linux sees audio outputs through a PulseAudio server only (neither ALSA
// plug-in devices nor a JACK server count); a program started with
// PULSE_SERVER set to server() has this output.
class PulseServerFixture {
public:
    PulseServerFixture() = default;
    ~PulseServerFixture();
    PulseServerFixture(const PulseServerFixture &) = delete;
    PulseServerFixture &operator=(const PulseServerFixture &) = delete;

    // False (see log()) when pulseaudio is missing or does not accept
    // clients within the timeout.
    bool start(int timeoutMs = 20000);
    void stop();

    // The value for PULSE_SERVER: "unix:" and the server's socket.
    QString server() const;
    QString log() const { return m_log; }

private:
    std::unique_ptr<QProcess> m_process;
    QString m_socket;
    QString m_log;
};

} // namespace tarn::test
