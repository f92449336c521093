#pragma once

#include "model/RadioStackState.h"
#include "voice/VolumeInfo.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>

namespace tarn::input {
class PttService;
}
namespace tarn::network {
class ApiService;
}
namespace tarn::voice {
class AudioDevice;
class AudioHandler;
class VoiceClient;
enum class ConnectionState : std::uint8_t;
}

namespace tarn::ui {

// State behind the voice service page and the dashboard's small voice window:
// the voice session's state and callsign, both radios, push-to-talk, the
// transmit/receive indicators with their meters, the device tests and the
// error log. Drives the network session's voice client without owning it.
class VoiceServiceViewModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(VoiceServiceBackend)
    QML_UNCREATABLE("")
    Q_PROPERTY(bool connected READ connected NOTIFY connectStateChanged)
    Q_PROPERTY(QString connectionStateText READ connectionStateText NOTIFY connectStateChanged)
    Q_PROPERTY(QString com1Freq READ com1Freq NOTIFY com1InfoChanged)
    Q_PROPERTY(bool com1TX READ com1TX NOTIFY com1InfoChanged)
    Q_PROPERTY(bool com1RX READ com1RX NOTIFY com1InfoChanged)
    Q_PROPERTY(double com1Volume READ com1Volume WRITE setCom1Volume NOTIFY com1InfoChanged)
    Q_PROPERTY(QString com2Freq READ com2Freq NOTIFY com2InfoChanged)
    Q_PROPERTY(bool com2TX READ com2TX NOTIFY com2InfoChanged)
    Q_PROPERTY(bool com2RX READ com2RX NOTIFY com2InfoChanged)
    Q_PROPERTY(double com2Volume READ com2Volume WRITE setCom2Volume NOTIFY com2InfoChanged)
    Q_PROPERTY(QVariantList eventLog READ eventLog NOTIFY eventLogChanged)
    Q_PROPERTY(bool pttActive READ pttActive NOTIFY pttActiveChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
    Q_PROPERTY(bool receiving READ receiving NOTIFY receivingChanged)
    Q_PROPERTY(bool micTesting READ micTesting NOTIFY voiceTestingChanged)
    Q_PROPERTY(int loopbackTarget READ loopbackTarget WRITE setLoopbackTarget NOTIFY voiceTestingChanged)
    Q_PROPERTY(bool conflictTesting READ conflictTesting NOTIFY voiceTestingChanged)
    Q_PROPERTY(double inputLevel READ inputLevel NOTIFY inputLevelChanged)
    Q_PROPERTY(double inputDb READ inputDb NOTIFY inputLevelChanged)
    Q_PROPERTY(double outputLevel READ outputLevel NOTIFY outputLevelChanged)
    Q_PROPERTY(double outputDb READ outputDb NOTIFY outputLevelChanged)
    Q_PROPERTY(QString callsign READ callsign NOTIFY connectStateChanged)
    Q_PROPERTY(double lastReceiveFreq READ lastReceiveFreq NOTIFY receivingChanged)
    Q_PROPERTY(QString lastReceiveCallsign READ lastReceiveCallsign NOTIFY receivingChanged)
    Q_PROPERTY(QString deviceWarning READ deviceWarning NOTIFY deviceWarningChanged)
    Q_PROPERTY(QString connectError READ connectError NOTIFY connectErrorChanged)
    Q_PROPERTY(QString connectHint READ connectHint NOTIFY connectHintChanged)

public:
    // How long the TX/RX indicators stay on after the last voice packet.
    static constexpr int holdMs = 80;
    // Rows kept in the event log.
    static constexpr int maxEventLogRows = 100;

    VoiceServiceViewModel(voice::VoiceClient *voiceClient, input::PttService *ptt, voice::AudioDevice *audioDevice,
                          QObject *parent = nullptr);
    ~VoiceServiceViewModel() override;

    bool connected() const;
    QString connectionStateText() const;
    QString com1Freq() const;
    // A radio's switches, like its frequencies, are shown only while the
    // bridge is connected to its simulator.
    bool com1TX() const { return m_simulatorLinkUp && m_com1TX; }
    bool com1RX() const { return m_simulatorLinkUp && m_com1RX; }
    double com1Volume() const { return m_com1Volume; }
    QString com2Freq() const;
    bool com2TX() const { return m_simulatorLinkUp && m_com2TX; }
    bool com2RX() const { return m_simulatorLinkUp && m_com2RX; }
    double com2Volume() const { return m_com2Volume; }
    QVariantList eventLog() const { return m_eventLog; }
    bool pttActive() const { return m_pttActive; }
    bool sending() const { return m_sending; }
    bool receiving() const { return m_receiving; }
    bool micTesting() const { return m_micTesting; }
    int loopbackTarget() const { return m_loopbackTarget; }
    bool conflictTesting() const { return m_conflictTesting; }
    double inputLevel() const { return m_inputLevel; }
    double inputDb() const { return m_inputDb; }
    double outputLevel() const { return m_outputLevel; }
    double outputDb() const { return m_outputDb; }
    QString callsign() const { return m_callsign; }
    double lastReceiveFreq() const { return m_lastReceiveFreq; }
    QString lastReceiveCallsign() const { return m_lastReceiveCallsign; }
    // The audio devices the voice session or the running device test could
    // not open, as one line for the page; empty while every device is open
    // and while neither runs.
    QString deviceWarning() const;
    // Why the last voice connect was refused or failed, as the voice client
    // reported it, for the page's state area beside the connect button;
    // empty from the start of the next connect and once a session is ready.
    QString connectError() const { return m_connectError; }
    // What a connect under way waits for, when "已连接" alone would read as
    // a working session: after the server's welcome, until the session is
    // ready or the connect fails, the audio devices being opened.
    QString connectHint() const { return m_connectHint; }

    void setCom1Volume(double volume);
    void setCom2Volume(double volume);
    void setLoopbackTarget(int target);

    // Whether the bound bridge is connected to its simulator (its own link,
    // or the network session counting it connected). Without it the radios'
    // frequencies are the last a simulator gave, not current ones: both read
    // "--", as the small voice window's radios do, and their TX and RX
    // switches read off.
    void setSimulatorLinkUp(bool up);

    // The voice client goes before this view model does (the program's
    // quit releases the session while the windows stay): from here on no
    // request reaches it. The signals it sends are the caller's to cut.
    void dropVoiceClient();

    Q_INVOKABLE void setPtt(bool active);
    Q_INVOKABLE void connectToVoiceServer();
    Q_INVOKABLE void startMicTest();
    Q_INVOKABLE void stopMicTest();
    Q_INVOKABLE void startPlayConflict();
    Q_INVOKABLE void stopPlayConflict();

public slots:
    void radioStackUpdate(tarn::model::RadioStackState state);

signals:
    void connectStateChanged();
    void com1InfoChanged();
    void com2InfoChanged();
    void eventLogChanged();
    void pttActiveChanged();
    void sendingChanged();
    void receivingChanged();
    void voiceTestingChanged();
    void inputLevelChanged();
    void outputLevelChanged();
    void deviceWarningChanged();
    void connectErrorChanged();
    void connectHintChanged();

private:
    void onConnectionStateChanged(voice::ConnectionState state);
    void onVoiceDataSent(voice::VolumeInfo volume);
    void onVoiceDataReceived(const QString &callsign, int freq, voice::VolumeInfo volume);
    void onSendHoldTimeout();
    void onReceiveHoldTimeout();
    void addEventLogRow(const QString &text);
    void ensureDevicesLoaded();
    void connectLevelSignals();
    void watchDeviceFailures(voice::AudioHandler *audio);
    void onDeviceOpenFailed(int stream, const QString &deviceName);
    void onDeviceOpened(int stream);
    void clearFailedDevices();
    void setConnectError(const QString &text);
    void setConnectHint(const QString &text);
    voice::AudioHandler *audioHandler() const;
    void resetLevels();
    // A running conflict-tone test is stopped (with its levels) without
    // looking at the session state.
    void endConflictTest();

    voice::VoiceClient *m_voiceClient;
    network::ApiService *m_api;
    input::PttService *m_ptt;
    voice::AudioDevice *m_audioDevice;

    std::uint8_t m_state = 0;
    QTimer m_sendHoldTimer;
    QTimer m_receiveHoldTimer;
    bool m_levelSignalsConnected = false;
    QPointer<voice::AudioHandler> m_watchedAudio;

    double m_com1Active = 0.0;
    double m_com1Standby = 0.0;
    bool m_com1TX = false;
    bool m_com1RX = false;
    double m_com1Volume = 1.0;
    double m_com2Active = 0.0;
    double m_com2Standby = 0.0;
    bool m_com2TX = false;
    bool m_com2RX = false;
    double m_com2Volume = 1.0;
    bool m_simulatorLinkUp = false;
    QVariantList m_eventLog;
    bool m_pttActive = false;
    bool m_sending = false;
    bool m_receiving = false;
    bool m_micTesting = false;
    std::uint8_t m_loopbackTarget = 0;
    bool m_conflictTesting = false;
    double m_inputLevel = 0.0;
    double m_inputDb = -96.0;
    double m_outputLevel = 0.0;
    double m_outputDb = -96.0;
    QString m_callsign;
    double m_lastReceiveFreq = 0.0;
    QString m_lastReceiveCallsign;
    // The streams that did not open, by number (0 input, 1 headphones,
    // 2 speaker), with the device's name.
    QMap<int, QString> m_failedDevices;
    QString m_connectError;
    QString m_connectHint;
};

} // namespace tarn::ui
