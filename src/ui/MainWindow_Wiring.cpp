#include "ui/MainWindow.h"

#include "manager/ControllerManager.h"
#include "manager/NetworkManager.h"
#include "model/RadioMessageReceived.h"
#include "simulator/Simulator.h"
#include "simulator/msfs/MsfsAdapter.h"
#include "ui/viewmodel/DashboardViewModel.h"
#include "ui/viewmodel/MessagesPageViewModel.h"
#include "ui/viewmodel/ServerPageViewModel.h"
#include "ui/viewmodel/SimulatorPageViewModel.h"
#include "ui/viewmodel/StatusTexts.h"
#include "ui/viewmodel/VoiceServiceViewModel.h"
#include "voice/AudioHandler.h"
#include "voice/VoiceClient.h"

#include <QPointer>
#include <QRegularExpression>

#include <utility>

namespace tarn::ui {

using manager::NetworkManager;

void MainWindow::connectViewModels()
{
    // Requests of the view models.
    connect(m_dashboard, &DashboardViewModel::modeChangedRequest, this, &MainWindow::onModeSelected);
    connect(m_dashboard, &DashboardViewModel::serverConnectRequest, this,
            [this](const QString &callsign, const QString &typeCode, const QString &selcal, bool observer) {
                requestFsdConnection(callsign, typeCode, selcal, observer);
            });
    connect(m_dashboard, &DashboardViewModel::serverDisconnectRequest, this,
            [this] { handleServerDisconnectRequest(); });
    connect(m_serverPage, &ServerPageViewModel::connectRequested, this,
            [this](const QString &callsign, const QString &typeCode, const QString &selcal, bool observer) {
                requestFsdConnection(callsign, typeCode, selcal, observer);
            });
    connect(m_serverPage, &ServerPageViewModel::disconnectRequested, this, [this] { handleServerDisconnectRequest(); });
    connect(m_dashboard, &DashboardViewModel::simulatorReconnectRequest, this,
            [this] { handleSimulatorReconnectRequest(); });
    connect(m_simulatorPage, &SimulatorPageViewModel::reconnectRequested, this,
            [this] { handleSimulatorReconnectRequest(); });
    connect(m_simulatorPage, &SimulatorPageViewModel::setCom1FrequencyRequested, this,
            [this](double mhz) { handleSetCom1Frequency(mhz); });
    connect(m_simulatorPage, &SimulatorPageViewModel::setCom2FrequencyRequested, this,
            [this](double mhz) { handleSetCom2Frequency(mhz); });
    connect(m_simulatorPage, &SimulatorPageViewModel::setTransponderCodeRequested, this,
            [this](const QString &code) { handleSetTransponderCode(code); });
    connect(m_simulatorPage, &SimulatorPageViewModel::transponderIdentRequested, this,
            [this] { handleTransponderIdent(); });
    connect(m_simulatorPage, &SimulatorPageViewModel::transponderModeToggleRequested, this,
            [this] { handleTransponderModeToggle(); });
    // The voice page's radios follow the bridge by the rule of the small voice
    // window's: frequencies while the bridge is connected to its simulator
    // (also while it waits for an aircraft), "--" once it is not.
    const auto followSimulatorLink = [this] {
        m_voiceService->setSimulatorLinkUp(m_simulatorPage->simulatorConnected() || m_simulatorPage->simulatorLinkUp());
    };
    connect(m_simulatorPage, &SimulatorPageViewModel::stateChanged, m_voiceService, followSimulatorLink);
    followSimulatorLink();
    connect(m_messages, &MessagesPageViewModel::privateMessageRequested, this,
            [this](const QString &target, const QString &message) {
                if (m_networkManager)
                    m_networkManager->sendPrivateMessage(target, message);
            });
    connect(m_messages, &MessagesPageViewModel::radioMessageRequested, this, [this](const QString &message) {
        if (m_networkManager)
            m_networkManager->sendRadioMessage(message);
    });
    connect(m_messages, &MessagesPageViewModel::wallopRequested, this, [this](const QString &message) {
        if (m_networkManager)
            m_networkManager->sendWallop(message);
    });
    connect(m_messages, &MessagesPageViewModel::messageSoundRequested, this,
            [this](const QString &type, int priority) { handleMessageSound(type, priority); });

    // The network session and its voice client back to the pages.
    if (m_networkManager) {
        NetworkManager *nm = m_networkManager.get();
        connect(nm, &NetworkManager::radioStatesUpdate, m_voiceService, &VoiceServiceViewModel::radioStackUpdate);
        connect(&nm->voiceClient(), &voice::VoiceClient::audioHandlerCreated, this,
                [this](voice::AudioHandler *audio) { handleAudioHandlerCreated(audio); });
        connect(nm, &NetworkManager::networkConnected, this,
                [this](const QString &callsign) { handleNetworkConnected(callsign); });
        connect(nm, &NetworkManager::networkDisconnected, this, [this](bool forced) { handleNetworkDisconnected(forced); });
        connect(nm, &NetworkManager::simulatorConnectionStateChanged, this,
                [this](bool connected) { handleSimulatorConnectionState(connected); });
        connect(nm, &NetworkManager::simulatorConnectionFailed, this,
                [this](const QString &message) { handleSimulatorConnectionFailed(message); });
        // The bridge's link and a live aircraft, apart: a link without an
        // aircraft (the simulator's menus, 0°/0°, a bridge's return before its
        // next sample) waits for one; only a link that is down asks to connect.
        connect(nm, &NetworkManager::simulatorLinkStateChanged, m_simulatorPage,
                &SimulatorPageViewModel::setSimulatorLinkUp);
        // A connect under way ends when the link is up, aircraft or not: a
        // simulator in its menus then waits for one, as it does mid-session.
        // The simulator has answered: the report that it did not answer in
        // time no longer stands either (a failure of another kind does).
        connect(nm, &NetworkManager::simulatorLinkStateChanged, this, [this](bool up) {
            if (!up)
                return;
            m_simulatorAttemptPending = false;
            const QString text = m_simulatorPage->simulatorStatusText();
            if (text == status::connecting() || text == simulator::msfs::MsfsAdapter::noAnswerMessage)
                setSimulatorStates(false, status::notConnected());
        });
        connect(nm, &NetworkManager::simulatorAircraftLiveChanged, m_simulatorPage,
                &SimulatorPageViewModel::setAircraftDataLive);
        m_simulatorPage->setSimulatorLinkUp(nm->isSimulatorLinkUp());
        m_simulatorPage->setAircraftDataLive(nm->hasLiveSimulatorData());
        connect(nm, &NetworkManager::simulatorPluginStatusUpdated, m_simulatorPage,
                &SimulatorPageViewModel::onPluginStatusUpdated);
        connect(nm, &NetworkManager::simulatorCslStatusUpdated, m_simulatorPage,
                &SimulatorPageViewModel::onCslStatusUpdated);
        connect(nm, &NetworkManager::simulatorTrafficMappingStatusUpdated, m_simulatorPage,
                &SimulatorPageViewModel::onTrafficMappingStatusUpdated);
        connect(nm, &NetworkManager::simulatorXPlaneVersionUpdated, m_simulatorPage,
                &SimulatorPageViewModel::onXPlaneVersionUpdated);
        connect(nm, &NetworkManager::simulatorTrafficSnapshotUpdated, m_simulatorPage,
                &SimulatorPageViewModel::onTrafficSnapshotUpdated);
        connect(nm, &NetworkManager::simulatorChanged, this, [this] { bindSimulatorTraffic(); });
        bindSimulatorTraffic();
        connect(nm, &NetworkManager::simulatorChanged, this, [this] { bindSimulatorReturn(); });
        bindSimulatorReturn();
        connect(nm, &NetworkManager::networkDisconnected, m_simulatorPage,
                &SimulatorPageViewModel::clearAircraftInSim);
        connect(nm, &NetworkManager::notificationPosted, this,
                [this](const QString &message, common::MessageType) { handleNotification(message); });
        connect(nm, &NetworkManager::simulatorDataUpdated, this,
                [this](bool simConnected, double latitude, double longitude, double altitudeMslM, double altitudeAglM,
                       double altitudePressure, double pitch, double heading, double bank, double latitudeVelocity,
                       double longitudeVelocity, double altitudeVelocity, double pitchVelocity, double headingVelocity,
                       double bankVelocity, double groundSpeed, double noseWheelAngle, bool onGround, bool gearDown,
                       double flapsRatio, double speedbrakeRatio, bool speedbrakeArmed, int engineCount,
                       bool engine1Running, bool engine2Running, bool engine3Running, bool engine4Running,
                       bool engine1Reversing, bool engine2Reversing, bool engine3Reversing, bool engine4Reversing,
                       bool beaconOn, bool landingLightsOn, bool taxiLightsOn, bool navLightsOn, bool strobesOn,
                       bool avionicsPowerOn, bool com1ReceiveEnabled, bool com2ReceiveEnabled, bool com1TransmitEnabled,
                       bool com2TransmitEnabled, uint com1Frequency, uint com2Frequency, double com1Volume,
                       double com2Volume, uint transponderCode, bool squawkingModeC, bool squawkingIdent,
                       bool simPaused) {
                    // Data from the simulator turns a pending or idle state into connected,
                    // but never overwrites a failure message.
                    const QString current = m_dashboard->simulatorStatusText();
                    if (simConnected && (current == status::connecting() || current == status::notConnected()))
                        setSimulatorStates(true, status::connected());
                    m_dashboard->setFlightData(latitude, longitude, altitudeMslM, heading, groundSpeed);
                    m_simulatorPage->applySnapshot(
                        simConnected, latitude, longitude, altitudeMslM, altitudeAglM, altitudePressure, pitch, heading,
                        bank, latitudeVelocity, longitudeVelocity, altitudeVelocity, pitchVelocity, headingVelocity,
                        bankVelocity, groundSpeed, noseWheelAngle, onGround, gearDown, flapsRatio, speedbrakeRatio,
                        speedbrakeArmed, engineCount, engine1Running, engine2Running, engine3Running, engine4Running,
                        engine1Reversing, engine2Reversing, engine3Reversing, engine4Reversing, beaconOn,
                        landingLightsOn, taxiLightsOn, navLightsOn, strobesOn, avionicsPowerOn, com1ReceiveEnabled,
                        com2ReceiveEnabled, com1TransmitEnabled, com2TransmitEnabled, com1Frequency, com2Frequency,
                        com1Volume, com2Volume, transponderCode, squawkingModeC, squawkingIdent, simPaused);
                });
        connect(nm, &NetworkManager::serverMessageReceived, m_messages, &MessagesPageViewModel::onServerMessageReceived);
        connect(nm, &NetworkManager::privateMessageReceived, m_messages,
                &MessagesPageViewModel::onPrivateMessageReceived);
        connect(nm, &NetworkManager::privateMessageSent, m_messages, &MessagesPageViewModel::onPrivateMessageSent);
        connect(nm, &NetworkManager::broadcastMessageReceived, m_messages,
                &MessagesPageViewModel::onBroadcastMessageReceived);
        connect(nm, &NetworkManager::wallopSent, m_messages, &MessagesPageViewModel::onWallopSent);
        connect(nm, &NetworkManager::radioMessageSent, this,
                [this](const QString &message, const QList<uint> &frequencies) {
                    handleRadioMessageSent(message, frequencies);
                });
        connect(nm, &NetworkManager::radioMessageReceived, this,
                [this](const network::RadioMessageReceived &args) { handleRadioMessageReceived(args); });
        connect(nm, &NetworkManager::selcalAlertReceived, this,
                [this](const QString &from, const QList<uint> &frequencies) { handleSelcalAlert(from, frequencies); });
    }

    if (m_controllerManager) {
        manager::ControllerManager *cm = m_controllerManager.get();
        connect(cm, &manager::ControllerManager::controllerAdded, m_messages,
                &MessagesPageViewModel::onControllerChanged);
        connect(cm, &manager::ControllerManager::controllerUpdated, m_messages,
                &MessagesPageViewModel::onControllerChanged);
        connect(cm, &manager::ControllerManager::controllerDeleted, m_messages,
                &MessagesPageViewModel::onControllerDeleted);
    }
}

void MainWindow::bindSimulatorTraffic()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_simulatorTrafficConnections))
        disconnect(connection);
    m_simulatorTrafficConnections.clear();
    m_simulatorPage->resetSimulatorTraffic();
    m_simulatorPage->setSimulatorFlightRunning(true);
    const std::shared_ptr<simulator::Simulator> adapter = m_networkManager ? m_networkManager->simulator() : nullptr;
    if (!adapter)
        return;
    // A simulator that says its flight stopped has no aircraft to show from
    // then on; the session's own data stop comes when its data is missed.
    m_simulatorTrafficConnections << connect(adapter.get(), &simulator::Simulator::flightRunningChanged,
                                             m_simulatorPage, &SimulatorPageViewModel::setSimulatorFlightRunning);
    // The X-Plane bridge confirms from its receive thread: queued to the page.
    m_simulatorTrafficConnections
        << connect(adapter.get(), &simulator::Simulator::aircraftAddedToSim, m_simulatorPage,
                   &SimulatorPageViewModel::onAircraftAddedToSim)
        << connect(adapter.get(), &simulator::Simulator::aircraftRemovedFromSim, m_simulatorPage,
                   &SimulatorPageViewModel::onAircraftRemovedFromSim)
        << connect(adapter.get(), &simulator::Simulator::remoteTrafficDropped, m_simulatorPage,
                   &SimulatorPageViewModel::clearAircraftInSim);
}

void MainWindow::bindSimulatorReturn()
{
    disconnect(m_simulatorReturnConnection);
    m_simulatorPage->setSimulatorAwaitingReturn(false);
    const std::shared_ptr<simulator::Simulator> adapter = m_networkManager ? m_networkManager->simulator() : nullptr;
    if (!adapter)
        return;
    m_simulatorReturnConnection = connect(adapter.get(), &simulator::Simulator::simAwaitingReturnChanged,
                                          m_simulatorPage, &SimulatorPageViewModel::setSimulatorAwaitingReturn);
}

void MainWindow::setServerStates(bool connected, const QString &text)
{
    m_dashboard->setServerState(connected, text);
    m_serverPage->setServerState(connected, text);
}

void MainWindow::setSimulatorStates(bool connected, const QString &text)
{
    if (connected)
        m_simulatorAttemptPending = false;
    m_dashboard->setSimulatorState(connected, text);
    m_simulatorPage->setSimulatorState(connected, text);
}

void MainWindow::appendBothLogs(const QString &line)
{
    m_dashboard->appendServerLog(line);
    m_serverPage->appendLog(line);
}

void MainWindow::requestFsdConnection(const QString &callsign, const QString &typeCode, const QString &selcal,
                                      bool observer)
{
    if (!m_networkManager)
        return;
    // The pages say "connecting" from the click on and offer the abort, also
    // while the server's name is still looked up (up to 10 s).
    setServerStates(false, status::connecting());
    m_fsdStartPending = true;
    // The connect waits for the server's name in a nested event loop, in which
    // the pilot may log out or leave the page. Queued, it starts after the
    // page's click handler has returned: nothing of QML is then below the wait,
    // and a window gone by the time it runs drops the request.
    QMetaObject::invokeMethod(
        this,
        [this, callsign, typeCode, selcal, observer] {
            if (std::exchange(m_fsdStartPending, false))
                startFsdConnection(callsign, typeCode, selcal, observer);
        },
        Qt::QueuedConnection);
}

void MainWindow::startFsdConnection(const QString &callsign, const QString &typeCode, const QString &selcal,
                                    bool observer)
{
    if (!m_networkManager)
        return;
    // The server's name lookup waits in a nested event loop, in which a logout
    // can delete this window.
    const QPointer<MainWindow> self(this);
    const bool started = m_networkManager->connectToNetwork(callsign, typeCode, selcal, observer);
    if (!self)
        return;
    if (!started) {
        // An abort during the name lookup has already ended the attempt as a
        // disconnect, and the pages say so.
        if (m_serverPage->serverStatusText() == status::connecting())
            setServerStates(false, status::notConnected());
        return;
    }
    setServerStates(false, status::connecting());
    appendBothLogs(QStringLiteral("正在连接 FSD %1:%2，呼号=%3，机型=%4，观察员模式=%5")
                       .arg(serverHost(), QString::number(serverPort()), callsign, typeCode,
                            observer ? QStringLiteral("是") : QStringLiteral("否")));
}

void MainWindow::handleServerDisconnectRequest()
{
    if (!m_networkManager)
        return;
    // Aborted before the connect began: there is nothing to end.
    if (std::exchange(m_fsdStartPending, false)) {
        setServerStates(false, status::notConnected());
        return;
    }
    setServerStates(false, status::disconnecting());
    appendBothLogs(QStringLiteral("正在断开 FSD 连接..."));
    m_networkManager->disconnectFromNetwork();
}

void MainWindow::handleSimulatorReconnectRequest()
{
    if (!m_networkManager)
        return;
    m_simulatorAttemptPending = true;
    setSimulatorStates(false, status::connecting());
    m_networkManager->reconnectSimulator();
}

void MainWindow::handleSetCom1Frequency(double mhz)
{
    const std::shared_ptr<simulator::Simulator> sim = m_networkManager ? m_networkManager->simulator() : nullptr;
    if (sim && mhz > 0)
        sim->setCom1Frequency(static_cast<float>(mhz));
}

void MainWindow::handleSetCom2Frequency(double mhz)
{
    const std::shared_ptr<simulator::Simulator> sim = m_networkManager ? m_networkManager->simulator() : nullptr;
    if (sim && mhz > 0)
        sim->setCom2Frequency(static_cast<float>(mhz));
}

int MainWindow::parseTransponderCode(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-7]{1,4}$"));
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch())
        return -1;
    // Read as decimal digits: "1200" is squawk 1200, not an octal number.
    return trimmed.toInt(nullptr, 10);
}

void MainWindow::handleSetTransponderCode(const QString &code)
{
    const std::shared_ptr<simulator::Simulator> sim = m_networkManager ? m_networkManager->simulator() : nullptr;
    if (!sim)
        return;
    const int value = parseTransponderCode(code);
    if (value >= 0)
        sim->setTransponderCode(value);
}

void MainWindow::handleTransponderIdent()
{
    if (const std::shared_ptr<simulator::Simulator> sim = m_networkManager ? m_networkManager->simulator() : nullptr)
        sim->transponderIdent();
}

void MainWindow::handleTransponderModeToggle()
{
    if (const std::shared_ptr<simulator::Simulator> sim = m_networkManager ? m_networkManager->simulator() : nullptr)
        sim->transponderModeToggle();
}

void MainWindow::handleMessageSound(const QString &, int priority)
{
    playSound(QStringLiteral("qrc:/resources/sounds/manager.mp3"), priority < 2 ? 0.55 : 0.75);
}

void MainWindow::handleAudioHandlerCreated(voice::AudioHandler *audio)
{
    if (!audio)
        return;
    // The engine gets the choices by name, as they stand (the stored ones
    // until the lists are read), and finds the devices among PortAudio's in
    // the start that opens its streams: a device index is only good within
    // the PortAudio start that listed it, and every read of the lists may
    // begin one afresh. A device change only posts the work to the audio
    // device thread: a device that does not answer holds that thread, never
    // the window.
    connect(&m_audioDevice, &voice::AudioDevice::inputDeviceChanged, audio,
            [this, audio] { audio->requestInputDevice(m_audioDevice.inputChoice()); });
    connect(&m_audioDevice, &voice::AudioDevice::outputHeadphoneDeviceChanged, audio,
            [this, audio] { audio->requestHeadphoneDevice(m_audioDevice.headphoneChoice()); });
    connect(&m_audioDevice, &voice::AudioDevice::outputSpeakerDeviceChanged, audio,
            [this, audio] { audio->requestSpeakerDevice(m_audioDevice.speakerChoice()); });
    audio->requestInputDevice(m_audioDevice.inputChoice());
    audio->requestHeadphoneDevice(m_audioDevice.headphoneChoice());
    audio->requestSpeakerDevice(m_audioDevice.speakerChoice());
    // Lists not read yet, or read without their devices (a sound server that
    // did not answer then), are read now: PortAudio starts afresh for it
    // while no stream is open, so the engine's streams find the devices that
    // the last start lacked.
    m_audioDevice.ensureDeviceListLoaded();
    audio->reloadSettings();
}

void MainWindow::handleNetworkConnected(const QString &callsign)
{
    m_messages->setNetworkConnected(true);
    m_messages->clearNearbyClients();
    setServerStates(true, status::connected());
    m_serverPage->setConnectedSession(callsign, m_serverPage->observerMode());
    appendBothLogs(QStringLiteral("FSD 已连接：%1").arg(callsign));
    m_serverPage->addRecentEvent(QStringLiteral("网络已连接"), callsign, QStringLiteral("网络"));
    m_messages->appendSystemMessage(QStringLiteral("网络已连接，当前呼号：%1").arg(callsign));
    playSound(QStringLiteral("qrc:/resources/sounds/connect.mp3"), 0.55);
}

void MainWindow::handleNetworkDisconnected(bool forced)
{
    m_messages->setNetworkConnected(false);
    m_messages->clearNearbyClients();
    const QString text = forced ? status::forcedDisconnect() : status::disconnected();
    setServerStates(false, text);
    appendBothLogs(QStringLiteral("FSD 已断开：%1").arg(text));
    m_serverPage->addRecentEvent(QStringLiteral("网络已断开"), text,
                                 forced ? QStringLiteral("强制") : QStringLiteral("网络"));
    m_messages->appendSystemMessage(QStringLiteral("网络连接已断开：%1").arg(text));
    playSound(QStringLiteral("qrc:/resources/sounds/disconnect.mp3"), 0.55);
}

void MainWindow::handleSimulatorConnectionState(bool connected)
{
    // An attempt goes on through the loss that it causes itself (a reconnect
    // closes the link first) and through the data stop that follows.
    const QString text = connected                  ? status::connected()
                         : m_simulatorAttemptPending ? status::connecting()
                                                     : status::notConnected();
    setSimulatorStates(connected, text);
}

void MainWindow::handleSimulatorConnectionFailed(const QString &message)
{
    m_simulatorAttemptPending = false;
    setSimulatorStates(false, message);
    m_dashboard->appendServerLog(message);
    m_serverPage->addRecentEvent(QStringLiteral("模拟器连接失败"), message, QStringLiteral("模拟器"));
}

void MainWindow::handleNotification(const QString &message)
{
    appendBothLogs(message);
    m_serverPage->addRecentEvent(QStringLiteral("通知"), message, QStringLiteral("系统"));
}

QStringList MainWindow::frequencyTexts(const QList<uint> &frequenciesKhz)
{
    QStringList texts;
    texts.reserve(frequenciesKhz.size());
    for (uint khz : frequenciesKhz)
        texts.append(QString::number(khz / 1000.0, 'f', 3));
    return texts;
}

QList<uint> MainWindow::frequenciesOf(const QVariant &frequencies)
{
    // A text is not a list, although QVariant would split it into characters.
    const int type = frequencies.typeId();
    if (!frequencies.isValid() || type == QMetaType::QString || type == QMetaType::QByteArray)
        return {};
    if (frequencies.canConvert<QList<uint>>())
        return frequencies.value<QList<uint>>();
    QList<uint> out;
    if (frequencies.canConvert<QVariantList>()) {
        for (const QVariant &element : frequencies.toList())
            out.append(element.toUInt());
    }
    return out;
}

void MainWindow::handleRadioMessageSent(const QString &message, const QList<uint> &frequencies)
{
    m_messages->onRadioMessage(QStringLiteral("我"), message, frequencyTexts(frequencies), false);
}

void MainWindow::handleRadioMessageReceived(const network::RadioMessageReceived &args)
{
    m_messages->onRadioMessage(args.from, args.message, frequencyTexts(frequenciesOf(args.frequencies)),
                               args.isDirect);
}

void MainWindow::handleSelcalAlert(const QString &from, const QList<uint> &frequencies)
{
    m_messages->onSelcalAlert(from, frequencyTexts(frequencies));
}

} // namespace tarn::ui
