#include "voice/VoiceClient.h"

// Interface only for now: the session behaviour (welcome, radios, routing,
// transmit) follows with the audio engine.

namespace tarn::voice {

VoiceClient::VoiceClient(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<tarn::voice::ConnectionState>("tarn::voice::ConnectionState");
    qRegisterMetaType<tarn::voice::VolumeInfo>("tarn::voice::VolumeInfo");
}

VoiceClient::~VoiceClient() = default;

void VoiceClient::setCid(int cid)
{
    m_cid = cid;
    m_handler.setCid(cid);
}

void VoiceClient::connectToServer(const QString &)
{
    setState(ConnectionState::Connecting);
}

void VoiceClient::disconnectFromServer()
{
    m_transmitRadio = -1;
    m_radios.clear();
    setState(ConnectionState::Disconnected);
}

bool VoiceClient::isReady() const
{
    return m_state == ConnectionState::Ready && m_cid != 0 && !m_callsign.empty();
}

void VoiceClient::registerRadio(const RadioChannel &radio)
{
    m_radios.insert(radio.id, radio);
}

void VoiceClient::updateRadio(const RadioChannel &radio)
{
    if (!isReady())
        return;
    m_radios.insert(radio.id, radio);
}

void VoiceClient::setPtt(bool pressed)
{
    m_pttActive = pressed;
}

AudioHandler *VoiceClient::audioHandler()
{
    return nullptr;
}

void VoiceClient::setState(ConnectionState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit connectionStateChanged(state);
}

} // namespace tarn::voice
