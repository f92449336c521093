#pragma once

#include "voice/DeviceInfo.h"
#include "voice/HostApiInfo.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace tarn {
class AppConfig;
}

namespace tarn::voice {

// The user's choice of audio driver, microphone, headphone and speaker output.
// Devices are remembered by name, not by PortAudio index, because indexes move
// when devices come and go. "Default" stands for PortAudio's default device.
// GUI thread only.
class AudioDevice : public QObject {
    Q_OBJECT

public:
    explicit AudioDevice(QObject *parent = nullptr);

    void ensureDeviceListLoaded();
    void refreshDeviceLists();

    void setDriver(int listIndex);
    void setInput(int listIndex);
    void setOutputHeadphone(int listIndex);
    void setOutputSpeaker(int listIndex);

    QStringList driverNames() const;
    QStringList inputDeviceNames() const;
    QStringList outputDeviceNames() const;

    int driverIndex() const;
    int inputIndex() const;
    int outputHeadphoneIndex() const;
    int outputSpeakerIndex() const;

    // PortAudio device index of the choice, -1 for "Default".
    int selectedInputDevice() const;
    int selectedOutputHeadphoneDevice() const;
    int selectedOutputSpeakerDevice() const;

    int findInputDevice() const;
    int findOutputHeadphoneDevice() const;
    int findOutputSpeakerDevice() const;
    int findDriverIndex() const;

    // Read by the settings page, which writes them back when the user saves.
    bool isDeviceListLoaded() const;
    uint8_t driverType() const;
    QString inputName() const;
    QString headphoneName() const;
    QString speakerName() const;

    const QList<HostApiInfo> &hostApis() const;
    const QList<DeviceInfo> &inputDevices() const;
    const QList<DeviceInfo> &outputDevices() const;

Q_SIGNALS:
    void deviceListChanged();
    void deviceChanged();
    void inputDeviceChanged(int deviceIndex);
    void outputHeadphoneDeviceChanged(int deviceIndex);
    void outputSpeakerDeviceChanged(int deviceIndex);

private:
    // Emits the list signal, then every choice as a PortAudio device index.
    void announceChoices();

    AppConfig *m_config;
    QList<HostApiInfo> m_hostApis;
    QList<DeviceInfo> m_inputDevices;
    QList<DeviceInfo> m_outputDevices;
    uint8_t m_driverType = 255;
    int m_driverIndex = -1;
    QString m_inputName;
    int m_inputIndex = -1;
    QString m_headphoneName;
    int m_headphoneIndex = -1;
    QString m_speakerName;
    int m_speakerIndex = -1;
    bool m_loaded = false;
};

} // namespace tarn::voice
