#include "voice/AudioDevice.h"

#include "core/AppConfig.h"
#include "voice/AudioDeviceThread.h"
#include "voice/AudioDevices.h"

#include <QDebug>
#include <QMetaObject>

#include <mutex>
#include <utility>

namespace tarn::voice {

namespace {

const QString defaultName = QStringLiteral("Default");

int positionOfType(const QList<HostApiInfo> &apis, uint8_t type)
{
    for (int i = 0; i < apis.size(); ++i) {
        if (apis.at(i).type == type)
            return i;
    }
    return -1;
}

// Name-list position (1-based; 0 = "Default") of the first device whose UTF-8
// name equals the stored one byte for byte.
int findByName(const QList<DeviceInfo> &devices, const QString &name)
{
    const QByteArray wanted = name.toUtf8();
    for (int i = 0; i < devices.size(); ++i) {
        const std::string &candidate = devices.at(i).name;
        if (QByteArray::fromRawData(candidate.data(), qsizetype(candidate.size())) == wanted)
            return i + 1;
    }
    return 0;
}

int selectedDevice(const QList<DeviceInfo> &devices, int listIndex)
{
    return listIndex > 0 && listIndex <= devices.size() ? devices.at(listIndex - 1).index : -1;
}

// Stores name-list choice listIndex (0 = "Default") in index and name. Gives
// the chosen device, or null when the choice is "Default" or out of range
// (then ignored); either way the caller announces nothing: running streams
// keep their device until the next device signal.
const DeviceInfo *chooseDevice(const QList<DeviceInfo> &devices, int listIndex, int &index, QString &name)
{
    if (listIndex < 0 || listIndex > devices.size())
        return nullptr;
    index = listIndex;
    if (listIndex == 0) {
        name = defaultName;
        return nullptr;
    }
    const DeviceInfo &device = devices.at(listIndex - 1);
    name = QString::fromStdString(device.name);
    return &device;
}

QStringList namesWithDefault(const QList<DeviceInfo> &devices)
{
    QStringList names{defaultName};
    for (const DeviceInfo &device : devices)
        names.append(QString::fromStdString(device.name));
    return names;
}

} // namespace

struct AudioDevice::Alive {
    std::mutex mutex;
    AudioDevice *device = nullptr;
};

AudioDevice::AudioDevice(QObject *parent)
    : QObject(parent)
    , m_alive(std::make_shared<Alive>())
    , m_config(&AppConfig::instance())
{
    m_alive->device = this;
}

AudioDevice::~AudioDevice()
{
    std::lock_guard lock(m_alive->mutex);
    m_alive->device = nullptr;
}

AudioDevice::Lists AudioDevice::listsFor(int driverIndex, uint8_t driverType)
{
    // Runs on the device thread: the three reads share one enumeration.
    const PortAudioScope portAudio;
    Lists lists;
    lists.hostApis = getHostApis();
    // A driver type this machine lacks selects the first host API.
    lists.driverIndex = driverIndex >= 0 ? driverIndex : qMax(0, positionOfType(lists.hostApis, driverType));
    // The list holds every host API in PortAudio's order, so a list position
    // is also the host API's PortAudio index.
    lists.inputDevices = getVoiceInputDevices(lists.driverIndex);
    lists.outputDevices = getVoiceOutputDevices(lists.driverIndex);
    return lists;
}

void AudioDevice::readLists(int driverIndex, uint8_t driverType, std::function<void(const Lists &)> done)
{
    m_loading = true;
    audioDeviceThread::post([alive = m_alive, driverIndex, driverType, done = std::move(done)] {
        const Lists lists = listsFor(driverIndex, driverType);
        std::lock_guard lock(alive->mutex);
        if (!alive->device)
            return;
        QMetaObject::invokeMethod(
            alive->device,
            [device = alive->device, lists, done] {
                device->m_loading = false;
                done(lists);
            },
            Qt::QueuedConnection);
    });
}

void AudioDevice::takeLists(const Lists &lists)
{
    m_hostApis = lists.hostApis;
    m_driverIndex = lists.driverIndex;
    m_inputDevices = lists.inputDevices;
    m_outputDevices = lists.outputDevices;
}

void AudioDevice::announceChoices()
{
    // "Default" choices are announced as the chosen host API's default devices,
    // read after the relist (the host API may have gone in between).
    int defaultInput = -1;
    int defaultOutput = -1;
    if (m_driverIndex >= 0 && m_driverIndex < m_hostApis.size()) {
        defaultInput = m_hostApis.at(m_driverIndex).defaultInputDevice;
        defaultOutput = m_hostApis.at(m_driverIndex).defaultOutputDevice;
    } else {
        qWarning() << "AudioDevice: no audio host API available, using the default devices";
    }
    const int input = m_inputIndex > 0 ? selectedInputDevice() : defaultInput;
    const int headphone = m_headphoneIndex > 0 ? selectedOutputHeadphoneDevice() : defaultOutput;
    const int speaker = m_speakerIndex > 0 ? selectedOutputSpeakerDevice() : defaultOutput;

    Q_EMIT deviceListChanged();
    Q_EMIT deviceChanged();
    Q_EMIT inputDeviceChanged(input);
    Q_EMIT outputHeadphoneDeviceChanged(headphone);
    Q_EMIT outputSpeakerDeviceChanged(speaker);
}

void AudioDevice::ensureDeviceListLoaded()
{
    if (m_loaded || m_loading)
        return;

    m_driverType = static_cast<uint8_t>(m_config->get(settingKeys::voiceDriver));
    // A driver type this machine lacks selects the first host API but keeps
    // the stored type, so saving the settings writes it back unchanged.
    readLists(-1, m_driverType, [this](const Lists &lists) {
        takeLists(lists);
        loadChoices();
        // A driver picked while the first lists were read.
        if (m_pendingDriver >= 0)
            setDriver(std::exchange(m_pendingDriver, -1));
    });
}

void AudioDevice::loadChoices()
{
    m_inputName = m_config->get(settingKeys::voiceInputDevice);
    m_inputIndex = findInputDevice();
    m_headphoneName = m_config->get(settingKeys::voiceOutputHeadphoneDevice);
    m_headphoneIndex = findOutputHeadphoneDevice();
    m_speakerName = m_config->get(settingKeys::voiceOutputSpeakerDevice);
    m_speakerIndex = findOutputSpeakerDevice();

    // Marked loaded before announcing, so a receiver that asks for the lists
    // again does not start a second load.
    m_loaded = true;

    announceChoices();
}

void AudioDevice::setDriver(int listIndex)
{
    if (!m_loaded && m_loading) {
        m_pendingDriver = listIndex;
        return;
    }
    if (listIndex < 0 || listIndex >= m_hostApis.size())
        return;
    m_driverIndex = listIndex;
    m_driverType = m_hostApis.at(listIndex).type;
    readLists(listIndex, m_driverType, [this](const Lists &lists) {
        takeLists(lists);
        chooseDefaults();
    });
}

void AudioDevice::chooseDefaults()
{
    m_inputName = defaultName;
    m_headphoneName = defaultName;
    m_speakerName = defaultName;
    m_inputIndex = 0;
    m_headphoneIndex = 0;
    m_speakerIndex = 0;

    announceChoices();
}

void AudioDevice::setInput(int listIndex)
{
    if (const DeviceInfo *device = chooseDevice(m_inputDevices, listIndex, m_inputIndex, m_inputName)) {
        Q_EMIT deviceChanged();
        Q_EMIT inputDeviceChanged(device->index);
    }
}

void AudioDevice::setOutputHeadphone(int listIndex)
{
    if (const DeviceInfo *device = chooseDevice(m_outputDevices, listIndex, m_headphoneIndex, m_headphoneName)) {
        Q_EMIT deviceChanged();
        Q_EMIT outputHeadphoneDeviceChanged(device->index);
    }
}

void AudioDevice::setOutputSpeaker(int listIndex)
{
    if (const DeviceInfo *device = chooseDevice(m_outputDevices, listIndex, m_speakerIndex, m_speakerName)) {
        Q_EMIT deviceChanged();
        Q_EMIT outputSpeakerDeviceChanged(device->index);
    }
}

QStringList AudioDevice::driverNames() const
{
    QStringList names;
    for (const HostApiInfo &api : m_hostApis)
        names.append(QString::fromStdString(api.name));
    return names;
}

QStringList AudioDevice::inputDeviceNames() const
{
    return namesWithDefault(m_inputDevices);
}

QStringList AudioDevice::outputDeviceNames() const
{
    return namesWithDefault(m_outputDevices);
}

int AudioDevice::selectedInputDevice() const
{
    return selectedDevice(m_inputDevices, m_inputIndex);
}

int AudioDevice::selectedOutputHeadphoneDevice() const
{
    return selectedDevice(m_outputDevices, m_headphoneIndex);
}

int AudioDevice::selectedOutputSpeakerDevice() const
{
    return selectedDevice(m_outputDevices, m_speakerIndex);
}

int AudioDevice::findInputDevice() const
{
    return findByName(m_inputDevices, m_inputName);
}

int AudioDevice::findOutputHeadphoneDevice() const
{
    return findByName(m_outputDevices, m_headphoneName);
}

int AudioDevice::findOutputSpeakerDevice() const
{
    return findByName(m_outputDevices, m_speakerName);
}

int AudioDevice::findDriverIndex() const
{
    return qMax(0, positionOfType(m_hostApis, m_driverType));
}

int AudioDevice::driverIndex() const
{
    return m_driverIndex;
}

int AudioDevice::inputIndex() const
{
    return m_inputIndex;
}

int AudioDevice::outputHeadphoneIndex() const
{
    return m_headphoneIndex;
}

int AudioDevice::outputSpeakerIndex() const
{
    return m_speakerIndex;
}

bool AudioDevice::isDeviceListLoaded() const
{
    return m_loaded;
}

uint8_t AudioDevice::driverType() const
{
    return m_driverType;
}

QString AudioDevice::inputName() const
{
    return m_inputName;
}

QString AudioDevice::headphoneName() const
{
    return m_headphoneName;
}

QString AudioDevice::speakerName() const
{
    return m_speakerName;
}

const QList<HostApiInfo> &AudioDevice::hostApis() const
{
    return m_hostApis;
}

const QList<DeviceInfo> &AudioDevice::inputDevices() const
{
    return m_inputDevices;
}

const QList<DeviceInfo> &AudioDevice::outputDevices() const
{
    return m_outputDevices;
}

} // namespace tarn::voice
