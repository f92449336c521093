/*
 * Backs the voice settings tab. It relays the push-to-talk service's and the audio device list's
 * signals as its own property notifications, and keeps a working copy of gain, tone and output
 * settings taken from AppConfig. The constructor wires the signals and then calls load(). save()
 * writes the device choices and the working copy in one set call, and reload() also puts stored
 * values back into the device list and the push-to-talk service. With a null audio device or
 * service, the readers give empty lists, -1 for the driver, 0 for the other indices and false for
 * the flags.
 */
#include "ui/viewmodel/VoiceSettingsViewModel.h"

#include "core/AppConfig.h"
#include "input/PttKey.h"
#include "input/PttService.h"
#include "ui/viewmodel/ChangeTracking.h"
#include "voice/AudioDevice.h"

namespace tarn::ui::viewmodel {

VoiceSettingsViewModel::VoiceSettingsViewModel(input::PttService *ptt, voice::AudioDevice *audioDevice,
                                               QObject *parent)
    : QObject(parent), m_config(&AppConfig::instance()), m_ptt(ptt), m_audioDevice(audioDevice)
{
    // Without a push-to-talk service the key text comes only from the config, and pttListening
    // reads false.
    if (m_ptt) {
        // The bound key becomes the working key text, so save() writes a newly captured key
        // without a further step.
        connect(m_ptt, &input::PttService::boundKeyChanged, this, [this](const input::PttKey &key) {
            m_pttKeyText = key.text;
            emit pttDisplayNameChanged();
        });
        connect(m_ptt, &input::PttService::listeningChanged, this, &VoiceSettingsViewModel::pttListeningChanged);
        // The new key itself arrives through boundKeyChanged.
        connect(m_ptt, &input::PttService::keyCaptured, this, [this] { emit pttListeningChanged(); });
    }
    if (m_audioDevice) {
        connect(m_audioDevice, &voice::AudioDevice::deviceListChanged, this,
                &VoiceSettingsViewModel::deviceListChanged);
        connect(m_audioDevice, &voice::AudioDevice::deviceChanged, this, &VoiceSettingsViewModel::deviceChanged);
        connect(m_audioDevice, &voice::AudioDevice::deviceListLoadingChanged, this,
                &VoiceSettingsViewModel::deviceListLoadingChanged);
    }
    // Fills the working copy from the config once the relays are in place; load() also emits the
    // list, device and settings signals.
    load();
}

VoiceSettingsViewModel::~VoiceSettingsViewModel() = default;

QStringList VoiceSettingsViewModel::driverNames() const
{
    return m_audioDevice ? m_audioDevice->driverNames() : QStringList{};
}

QStringList VoiceSettingsViewModel::inputDeviceNames() const
{
    return m_audioDevice ? m_audioDevice->inputDeviceNames() : QStringList{};
}

QStringList VoiceSettingsViewModel::outputDeviceNames() const
{
    return m_audioDevice ? m_audioDevice->outputDeviceNames() : QStringList{};
}

int VoiceSettingsViewModel::driverIndex() const
{
    return m_audioDevice ? m_audioDevice->driverIndex() : -1;
}

int VoiceSettingsViewModel::inputIndex() const
{
    return m_audioDevice ? m_audioDevice->inputIndex() : 0;
}

int VoiceSettingsViewModel::outputHeadphoneIndex() const
{
    return m_audioDevice ? m_audioDevice->outputHeadphoneIndex() : 0;
}

int VoiceSettingsViewModel::outputSpeakerIndex() const
{
    return m_audioDevice ? m_audioDevice->outputSpeakerIndex() : 0;
}

bool VoiceSettingsViewModel::deviceListLoading() const
{
    return m_audioDevice && m_audioDevice->isDeviceListLoading();
}

QString VoiceSettingsViewModel::pttKey() const
{
    // A key that normalizes to empty shows the placeholder text instead of a display name.
    const QString key = input::normalizePttKey(m_pttKeyText);
    if (key.isEmpty())
        return QStringLiteral("未设置");
    return input::pttKeyDisplayName(input::PttKey{key});
}

bool VoiceSettingsViewModel::pttListening() const
{
    return m_ptt && m_ptt->isListening();
}

void VoiceSettingsViewModel::setDouble(double &field, double value)
{
    // Emits only when assignIfChanged reports a change, so writing back the same value sends no
    // settingsChanged.
    if (assignIfChanged(field, value))
        emit settingsChanged();
}

void VoiceSettingsViewModel::setMicGain(double value)
{
    setDouble(m_micGain, value);
}

void VoiceSettingsViewModel::setPttVolume(double value)
{
    setDouble(m_pttVolume, value);
}

void VoiceSettingsViewModel::setPttPressFreq(double value)
{
    setDouble(m_pttPressFreq, value);
}

void VoiceSettingsViewModel::setPttReleaseFreq(double value)
{
    setDouble(m_pttReleaseFreq, value);
}

void VoiceSettingsViewModel::setConflictVolume(double value)
{
    setDouble(m_conflictVolume, value);
}

void VoiceSettingsViewModel::setPttDevice(int device)
{
    // Unlike the double setters, these two emit settingsChanged every time, whether or not the
    // value changed.
    m_pttDevice = std::uint8_t(device);
    emit settingsChanged();
}

void VoiceSettingsViewModel::setConflictDevice(int device)
{
    m_conflictDevice = std::uint8_t(device);
    emit settingsChanged();
}

// Overwrites every working field with its stored value, which drops edits that were not saved.
void VoiceSettingsViewModel::load()
{
    m_pttKeyText = m_config->get(settingKeys::voicePttKey);
    m_micGain = m_config->get(settingKeys::voiceMicGain);
    m_pttVolume = m_config->get(settingKeys::voicePttVolume);
    m_pttPressFreq = m_config->get(settingKeys::voicePttPressFreq);
    m_pttReleaseFreq = m_config->get(settingKeys::voicePttReleaseFreq);
    m_pttDevice = std::uint8_t(m_config->get(settingKeys::voicePttPlayDevice));
    m_conflictVolume = m_config->get(settingKeys::voiceConflictVolume);
    m_conflictDevice = std::uint8_t(m_config->get(settingKeys::voiceConflictPlayDevice));
    emit deviceListChanged();
    emit deviceChanged();
    emit settingsChanged();
}

void VoiceSettingsViewModel::reload()
{
    // Taken before load() replaces m_pttKeyText, so a change in the shown key can be detected
    // afterwards.
    const QString shownKey = pttKey();
    // A device list read under way is left to finish: it finds the stored choices.
    if (m_audioDevice)
        m_audioDevice->reloadStoredChoices();
    load();
    // A key captured since is let go: push-to-talk answers the key shown.
    const QString storedKey = input::normalizePttKey(m_pttKeyText);
    // When the service's key differs from the stored one, the key is bound again. Otherwise the
    // display signal is emitted here, and only when the shown text changed.
    if (m_ptt && m_ptt->boundKey().text != storedKey)
        m_ptt->setBoundKey(storedKey);
    else if (pttKey() != shownKey)
        emit pttDisplayNameChanged();
}

bool VoiceSettingsViewModel::save()
{
    // An unopened device list must not overwrite the saved choice.
    int driver = 0;
    QString input, headphone, speaker;
    // Until the device list has been read, the live choices are empty or defaults. The stored
    // driver and device names are written back instead.
    if (m_audioDevice && m_audioDevice->isDeviceListLoaded()) {
        driver = m_audioDevice->driverType();
        input = m_audioDevice->inputName();
        headphone = m_audioDevice->headphoneName();
        speaker = m_audioDevice->speakerName();
    } else {
        driver = m_config->get(settingKeys::voiceDriver);
        input = m_config->get(settingKeys::voiceInputDevice);
        headphone = m_config->get(settingKeys::voiceOutputHeadphoneDevice);
        speaker = m_config->get(settingKeys::voiceOutputSpeakerDevice);
    }
    // Gives the config's write result. The two output choices are widened back to int for storage.
    return m_config->set(settingKeys::voiceDriver, driver,
                         settingKeys::voiceInputDevice, input,
                         settingKeys::voiceOutputHeadphoneDevice, headphone,
                         settingKeys::voiceOutputSpeakerDevice, speaker,
                         settingKeys::voicePttKey, m_pttKeyText,
                         settingKeys::voiceMicGain, m_micGain,
                         settingKeys::voicePttVolume, m_pttVolume,
                         settingKeys::voicePttPressFreq, m_pttPressFreq,
                         settingKeys::voicePttReleaseFreq, m_pttReleaseFreq,
                         settingKeys::voicePttPlayDevice, int(m_pttDevice),
                         settingKeys::voiceConflictVolume, m_conflictVolume,
                         settingKeys::voiceConflictPlayDevice, int(m_conflictDevice));
}

// Const, yet it can start a read: only the pointer is const, not the AudioDevice it points to.
void VoiceSettingsViewModel::loadDevicesIfNeeded() const
{
    if (m_audioDevice)
        m_audioDevice->ensureDeviceListLoaded();
}

void VoiceSettingsViewModel::ensureDeviceListLoaded()
{
    loadDevicesIfNeeded();
}

void VoiceSettingsViewModel::setDriver(int driverIndex) const
{
    // Each pick first triggers the list read. If the first read is still under way,
    // AudioDevice::setDriver keeps the driver as pending and applies it when the lists arrive.
    loadDevicesIfNeeded();
    if (m_audioDevice)
        m_audioDevice->setDriver(driverIndex);
}

void VoiceSettingsViewModel::setInput(int deviceIndex) const
{
    loadDevicesIfNeeded();
    if (m_audioDevice)
        m_audioDevice->setInput(deviceIndex);
}

void VoiceSettingsViewModel::setOutputHeadphone(int deviceIndex) const
{
    loadDevicesIfNeeded();
    if (m_audioDevice)
        m_audioDevice->setOutputHeadphone(deviceIndex);
}

void VoiceSettingsViewModel::setOutputSpeaker(int deviceIndex) const
{
    loadDevicesIfNeeded();
    if (m_audioDevice)
        m_audioDevice->setOutputSpeaker(deviceIndex);
}

void VoiceSettingsViewModel::startPttListening() const
{
    // Capture ends through keyCaptured, which the constructor relays as pttListeningChanged.
    if (m_ptt)
        m_ptt->startListening();
}

} // namespace tarn::ui::viewmodel
