#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>

namespace tarn {
class AppConfig;
}
namespace tarn::input {
class PttService;
}
namespace tarn::voice {
class AudioDevice;
}

namespace tarn::ui::viewmodel {

// The voice tab of the settings page. Driver and device choices go straight to
// the audio device list and key capture to the push-to-talk service; gain,
// tones and their outputs are a working copy that save() writes to the
// Voice/ keys when the settings page saves.
class VoiceSettingsViewModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(VoiceSettingsBackend)
    QML_UNCREATABLE("")
    Q_PROPERTY(QStringList driverNames READ driverNames NOTIFY deviceListChanged)
    Q_PROPERTY(QStringList inputDeviceNames READ inputDeviceNames NOTIFY deviceListChanged)
    Q_PROPERTY(QStringList outputDeviceNames READ outputDeviceNames NOTIFY deviceListChanged)
    Q_PROPERTY(int driverIndex READ driverIndex NOTIFY deviceChanged)
    Q_PROPERTY(int inputIndex READ inputIndex NOTIFY deviceChanged)
    Q_PROPERTY(int outputHeadphoneIndex READ outputHeadphoneIndex NOTIFY deviceChanged)
    Q_PROPERTY(int outputSpeakerIndex READ outputSpeakerIndex NOTIFY deviceChanged)
    // The device lists are being read (on the audio device thread, which a
    // sound server that does not answer holds): the tab says so.
    Q_PROPERTY(bool deviceListLoading READ deviceListLoading NOTIFY deviceListLoadingChanged)
    Q_PROPERTY(QString pttKey READ pttKey NOTIFY pttDisplayNameChanged)
    Q_PROPERTY(bool pttListening READ pttListening NOTIFY pttListeningChanged)
    Q_PROPERTY(double micGain READ micGain WRITE setMicGain NOTIFY settingsChanged)
    Q_PROPERTY(double pttVolume READ pttVolume WRITE setPttVolume NOTIFY settingsChanged)
    Q_PROPERTY(double pttPressFreq READ pttPressFreq WRITE setPttPressFreq NOTIFY settingsChanged)
    Q_PROPERTY(double pttReleaseFreq READ pttReleaseFreq WRITE setPttReleaseFreq NOTIFY settingsChanged)
    Q_PROPERTY(int pttDevice READ pttDevice WRITE setPttDevice NOTIFY settingsChanged)
    Q_PROPERTY(double conflictVolume READ conflictVolume WRITE setConflictVolume NOTIFY settingsChanged)
    Q_PROPERTY(int conflictDevice READ conflictDevice WRITE setConflictDevice NOTIFY settingsChanged)

public:
    VoiceSettingsViewModel(input::PttService *ptt, voice::AudioDevice *audioDevice, QObject *parent = nullptr);
    ~VoiceSettingsViewModel() override;

    QStringList driverNames() const;
    QStringList inputDeviceNames() const;
    QStringList outputDeviceNames() const;
    int driverIndex() const;
    int inputIndex() const;
    int outputHeadphoneIndex() const;
    int outputSpeakerIndex() const;
    bool deviceListLoading() const;
    QString pttKey() const;
    bool pttListening() const;
    double micGain() const { return m_micGain; }
    double pttVolume() const { return m_pttVolume; }
    double pttPressFreq() const { return m_pttPressFreq; }
    double pttReleaseFreq() const { return m_pttReleaseFreq; }
    int pttDevice() const { return m_pttDevice; }
    double conflictVolume() const { return m_conflictVolume; }
    int conflictDevice() const { return m_conflictDevice; }

    void setMicGain(double value);
    void setPttVolume(double value);
    void setPttPressFreq(double value);
    void setPttReleaseFreq(double value);
    void setPttDevice(int device);
    void setConflictVolume(double value);
    void setConflictDevice(int device);

    // The key text as bound, e.g. "kb:163".
    QString pttKeyText() const { return m_pttKeyText; }

    void load();
    // load() after config.ini was read again (the settings page's reload):
    // the device choices and the push-to-talk key, which go straight to the
    // audio device list and the push-to-talk service, are taken back too.
    void reload();
    // False when config.ini could not be written (AppConfig::lastWriteFailure says why).
    bool save();

    Q_INVOKABLE void ensureDeviceListLoaded();
    Q_INVOKABLE void setDriver(int driverIndex) const;
    Q_INVOKABLE void setInput(int deviceIndex) const;
    Q_INVOKABLE void setOutputHeadphone(int deviceIndex) const;
    Q_INVOKABLE void setOutputSpeaker(int deviceIndex) const;
    Q_INVOKABLE void startPttListening() const;

signals:
    void settingsChanged();
    void deviceListChanged();
    void deviceChanged();
    void pttDisplayNameChanged();
    void pttListeningChanged();
    void deviceListLoadingChanged();

private:
    void setDouble(double &field, double value);
    // Loads the device list on first use, and again while it lacks its
    // devices (AudioDevice::ensureDeviceListLoaded); const callers only reach
    // the list.
    void loadDevicesIfNeeded() const;

    AppConfig *m_config;
    input::PttService *m_ptt;
    voice::AudioDevice *m_audioDevice;
    QString m_pttKeyText;
    double m_micGain = 0.0;
    double m_pttVolume = 1.0;
    double m_pttPressFreq = 1500.0;
    double m_pttReleaseFreq = 1000.0;
    std::uint8_t m_pttDevice = 0;
    double m_conflictVolume = 1.0;
    std::uint8_t m_conflictDevice = 0;
};

} // namespace tarn::ui::viewmodel
