#pragma once

#include "voice/DeviceChoice.h"
#include "voice/DeviceInfo.h"
#include "voice/HostApiInfo.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include <cstdint>
#include <memory>

namespace tarn {
class AppConfig;
}

namespace tarn::voice {

// The user's choice of audio driver, microphone, headphone and speaker output.
// Devices are remembered by name, not by PortAudio index, because indexes move
// when devices come and go. "Default" stands for PortAudio's default device.
// GUI thread only. The lists are read on the audio device thread (reading
// them waits on the sound server): the loads below return at once, and the
// lists and choices change, announced by the signals, once read.
class AudioDevice : public QObject {
    Q_OBJECT

public:
    explicit AudioDevice(QObject *parent = nullptr);
    ~AudioDevice() override;

    // Reads the lists once; lists that came back without the devices (a
    // sound server that did not answer in time) are read again at each call
    // until they come back whole. Returns at once.
    void ensureDeviceListLoaded();
    // A load is under way (the lists shown are the last ones read, if any).
    bool isDeviceListLoading() const { return m_pendingReads > 0; }
    // The lists last read lack devices they should have: no driver, no
    // microphone or no output, or the read waited on the sound server so
    // long that it may have left devices out.
    bool isDeviceListIncomplete() const { return m_loaded && !m_listsComplete; }

    // Reads the lists of the chosen host API again, as the devices are now;
    // every choice goes back to "Default" once they are read.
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

    // PortAudio device index of the choice, -1 for "Default". Only good
    // within the PortAudio start that read the lists (every read starts one
    // afresh while no stream is open): the audio engine takes the choices
    // below instead.
    int selectedInputDevice() const;
    int selectedOutputHeadphoneDevice() const;
    int selectedOutputSpeakerDevice() const;

    // The choices by name, as they stand: the pilot's once the lists are
    // read, the stored ones before. Lists read without some of the devices
    // (a sound server that did not answer in time) change none of them.
    DeviceChoice inputChoice() const;
    DeviceChoice headphoneChoice() const;
    DeviceChoice speakerChoice() const;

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
    void deviceListLoadingChanged();

private:
    struct Lists {
        QList<HostApiInfo> hostApis;
        int driverIndex = -1;
        QList<DeviceInfo> inputDevices;
        QList<DeviceInfo> outputDevices;
        // The read waited on the sound server past the time it may take.
        bool waitedLong = false;
    };
    // Reads the lists on the device thread; done(lists) runs on this
    // object's thread, unless it has gone by then. A driver index below 0
    // is looked up by the driver type.
    void readLists(int driverIndex, uint8_t driverType, std::function<void(const Lists &)> done);
    static Lists listsFor(int driverIndex, uint8_t driverType);
    void takeLists(const Lists &lists);
    // Lists read again after an incomplete read: the choices are found again
    // by name, and announced when anything changed.
    void takeListsAgain(const Lists &lists);
    void setPendingReads(int count);
    // The stored choices found in the lists just read, announced.
    void loadChoices();
    // Every choice "Default", announced.
    void chooseDefaults();
    // Emits the list signal, then every choice as a PortAudio device index.
    void announceChoices();

    // Cleared when this object goes, so that a read finishing later delivers nothing.
    struct Alive;
    std::shared_ptr<Alive> m_alive;
    int m_pendingReads = 0;
    bool m_listsComplete = false;
    // A driver picked before the first lists were read, applied once they are.
    int m_pendingDriver = -1;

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

public:
    // Takes back the driver and the three devices config.ini holds (the
    // settings page throwing away its edits). Each name is found in the lists
    // held now, and a choice that moves is announced as the pilot's own would
    // be. Nothing happens while the lists were never read; a read under way
    // finds the names set here. A stored driver other than the one chosen
    // has its lists read, as at the first load.
    void reloadStoredChoices();
};

} // namespace tarn::voice
