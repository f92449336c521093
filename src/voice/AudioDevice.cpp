#include "voice/AudioDevice.h"

#include "core/AppConfig.h"
#include "voice/AudioDeviceThread.h"
#include "voice/AudioDevices.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QMetaObject>

#include <algorithm>
#include <mutex>
#include <utility>

namespace tarn::voice {

namespace {

const QString defaultName = QStringLiteral("Default");

// A sound server that does not answer a device's opening in time has that
// device left out of PortAudio's list without a word (PulseAudio's client
// gives up after 30 s, for each device and direction). A read that waited on
// the server this long may have lost devices so: it is read again at the
// next occasion. A read of a responsive server takes well under a second.
constexpr qint64 longReadMs = 10000;

bool sameDevices(const QList<DeviceInfo> &a, const QList<DeviceInfo> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const DeviceInfo &x, const DeviceInfo &y) {
        return x.index == y.index && x.name == y.name && x.maxInputChannels == y.maxInputChannels
            && x.maxOutputChannels == y.maxOutputChannels && x.defaultSampleRate == y.defaultSampleRate;
    });
}

bool sameHostApis(const QList<HostApiInfo> &a, const QList<HostApiInfo> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const HostApiInfo &x, const HostApiInfo &y) {
        return x.index == y.index && x.type == y.type && x.name == y.name
            && x.defaultInputDevice == y.defaultInputDevice && x.defaultOutputDevice == y.defaultOutputDevice;
    });
}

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
    // Runs on the device thread: the three reads share one enumeration, of
    // the devices as they are now.
    QElapsedTimer clock;
    clock.start();
    const FreshPortAudioScope portAudio;
    Lists lists;
    lists.hostApis = getHostApis();
    // A driver type this machine lacks selects the first host API.
    lists.driverIndex = driverIndex >= 0 ? driverIndex : qMax(0, positionOfType(lists.hostApis, driverType));
    // The list holds every host API in PortAudio's order, so a list position
    // is also the host API's PortAudio index.
    lists.inputDevices = getVoiceInputDevices(lists.driverIndex);
    lists.outputDevices = getVoiceOutputDevices(lists.driverIndex);
    lists.waitedLong = clock.elapsed() > longReadMs;
    return lists;
}

void AudioDevice::setPendingReads(int count)
{
    const bool wasLoading = isDeviceListLoading();
    m_pendingReads = count;
    if (isDeviceListLoading() != wasLoading)
        Q_EMIT deviceListLoadingChanged();
}

void AudioDevice::readLists(int driverIndex, uint8_t driverType, std::function<void(const Lists &)> done)
{
    setPendingReads(m_pendingReads + 1);
    audioDeviceThread::post([alive = m_alive, driverIndex, driverType, done = std::move(done)] {
        const Lists lists = listsFor(driverIndex, driverType);
        std::lock_guard lock(alive->mutex);
        if (!alive->device)
            return;
        QMetaObject::invokeMethod(
            alive->device,
            [device = alive->device, lists, done] {
                // Still loading while the lists are taken and announced, so
                // that a receiver asking for them again starts no read.
                done(lists);
                device->setPendingReads(device->m_pendingReads - 1);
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
    // Without a driver, a microphone or an output there is no voice: lists
    // like these (or of a read that waited long on the sound server) are
    // read again, at the next voice connect or opening of the voice settings.
    m_listsComplete = !m_hostApis.isEmpty() && !m_inputDevices.isEmpty() && !m_outputDevices.isEmpty()
        && !lists.waitedLong;
    if (!m_listsComplete) {
        qWarning().noquote() << QStringLiteral("AudioDevice: the device lists came back incomplete (%1 drivers, %2 "
                                               "inputs, %3 outputs%4); they are read again at the next voice connect "
                                               "or opening of the voice settings")
                                    .arg(QString::number(m_hostApis.size()), QString::number(m_inputDevices.size()),
                                         QString::number(m_outputDevices.size()),
                                         lists.waitedLong ? QStringLiteral(", after a long wait on the sound server")
                                                          : QString());
    }
}

void AudioDevice::takeListsAgain(const Lists &lists)
{
    const bool listsChanged = m_driverIndex != lists.driverIndex || !sameHostApis(m_hostApis, lists.hostApis)
        || !sameDevices(m_inputDevices, lists.inputDevices) || !sameDevices(m_outputDevices, lists.outputDevices);
    takeLists(lists);
    // The choices as they stand (the stored ones, or the pilot's since),
    // found by name in the lists read now.
    const int input = findInputDevice();
    const int headphone = findOutputHeadphoneDevice();
    const int speaker = findOutputSpeakerDevice();
    const bool choicesChanged = input != m_inputIndex || headphone != m_headphoneIndex || speaker != m_speakerIndex;
    m_inputIndex = input;
    m_headphoneIndex = headphone;
    m_speakerIndex = speaker;
    if (!listsChanged && !choicesChanged)
        return;
    qInfo().noquote() << QStringLiteral("AudioDevice: device lists read again: %1 inputs, %2 outputs")
                             .arg(QString::number(m_inputDevices.size()), QString::number(m_outputDevices.size()));
    // The lists and the positions of the choices in them are new; the choices
    // themselves (by name) are as they were.
    announceChoices();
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
    // A read under way settles it; if it comes back incomplete, the next call reads again.
    if (isDeviceListLoading())
        return;
    if (m_loaded) {
        if (!m_listsComplete)
            readLists(-1, m_driverType, [this](const Lists &lists) { takeListsAgain(lists); });
        return;
    }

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
    if (!m_loaded && isDeviceListLoading()) {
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

DeviceChoice AudioDevice::inputChoice() const
{
    if (!m_loaded)
        return {uint8_t(m_config->get(settingKeys::voiceDriver)), m_config->get(settingKeys::voiceInputDevice)};
    return {m_driverType, m_inputName};
}

DeviceChoice AudioDevice::headphoneChoice() const
{
    if (!m_loaded) {
        return {uint8_t(m_config->get(settingKeys::voiceDriver)),
                m_config->get(settingKeys::voiceOutputHeadphoneDevice)};
    }
    return {m_driverType, m_headphoneName};
}

DeviceChoice AudioDevice::speakerChoice() const
{
    if (!m_loaded)
        return {uint8_t(m_config->get(settingKeys::voiceDriver)), m_config->get(settingKeys::voiceOutputSpeakerDevice)};
    return {m_driverType, m_speakerName};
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

void AudioDevice::reloadStoredChoices()
{
    if (!m_loaded) {
        // Never read, or the first read takes the stored choices once it is
        // back; a driver picked meanwhile goes with the other edits.
        m_pendingDriver = -1;
        return;
    }
    const QString input = m_config->get(settingKeys::voiceInputDevice);
    const QString headphone = m_config->get(settingKeys::voiceOutputHeadphoneDevice);
    const QString speaker = m_config->get(settingKeys::voiceOutputSpeakerDevice);
    const auto driverType = static_cast<uint8_t>(m_config->get(settingKeys::voiceDriver));
    if (driverType != m_driverType) {
        // Read after any read under way (a driver the pilot picked), so the
        // stored driver is the one that stays. Saved meanwhile, the stored
        // choices are written back.
        m_driverType = driverType;
        m_inputName = input;
        m_headphoneName = headphone;
        m_speakerName = speaker;
        readLists(-1, driverType, [this](const Lists &lists) {
            takeLists(lists);
            loadChoices();
        });
        return;
    }
    // A stored name these lists lack stands for "Default" and stays stored.
    const int inputIndex = findByName(m_inputDevices, input);
    const int headphoneIndex = findByName(m_outputDevices, headphone);
    const int speakerIndex = findByName(m_outputDevices, speaker);
    // Put back on "Default", a choice is not announced to the engine (as
    // when the pilot picks it), but the page shows it.
    const bool backToDefault = (inputIndex == 0 && m_inputIndex != 0) || (headphoneIndex == 0 && m_headphoneIndex != 0)
        || (speakerIndex == 0 && m_speakerIndex != 0);
    if (inputIndex != m_inputIndex)
        setInput(inputIndex);
    if (headphoneIndex != m_headphoneIndex)
        setOutputHeadphone(headphoneIndex);
    if (speakerIndex != m_speakerIndex)
        setOutputSpeaker(speakerIndex);
    m_inputName = input;
    m_headphoneName = headphone;
    m_speakerName = speaker;
    if (backToDefault)
        Q_EMIT deviceChanged();
}

} // namespace tarn::voice
