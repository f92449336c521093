#include "ui/viewmodel/DashboardViewModel.h"

#include "ui/viewmodel/ChangeTracking.h"
#include "ui/viewmodel/LogLine.h"
#include "ui/viewmodel/StatusTexts.h"

namespace tarn::ui {

DashboardViewModel::DashboardViewModel(QObject *parent)
    : QObject(parent)
    , m_username(QStringLiteral("游客"))
    , m_callsign(QStringLiteral("--"))
    , m_rating(QStringLiteral("--"))
    , m_cid(QStringLiteral("--"))
    , m_pilotTime(QStringLiteral("0小时 0分"))
    , m_atcTime(QStringLiteral("0小时 0分"))
    , m_currentMode(QStringLiteral("NONE"))
    , m_simulatorStatusText(status::notConnected())
    , m_serverStatusText(status::notConnected())
{
}

DashboardViewModel::~DashboardViewModel() = default;

void DashboardViewModel::setUserInfo(const QString &username, const QString &callsign, const QString &rating,
                                     const QString &cid, const QString &pilotTime, const QString &atcTime,
                                     const QString &avatarUrl)
{
    bool changed = assignIfChanged(m_username, username);
    changed = assignIfChanged(m_callsign, callsign) || changed;
    changed = assignIfChanged(m_rating, rating) || changed;
    changed = assignIfChanged(m_cid, cid) || changed;
    changed = assignIfChanged(m_pilotTime, pilotTime) || changed;
    changed = assignIfChanged(m_atcTime, atcTime) || changed;
    changed = assignIfChanged(m_avatarUrl, avatarUrl) || changed;
    if (changed)
        emit userInfoChanged();
}

void DashboardViewModel::setCurrentMode(const QString &mode)
{
    if (assignIfChanged(m_currentMode, mode))
        emit currentModeChanged();
}

void DashboardViewModel::setSimulatorState(bool connected, const QString &text)
{
    bool changed = assignIfChanged(m_simulatorConnected, connected);
    changed = assignIfChanged(m_simulatorStatusText, text) || changed;
    if (changed)
        emit simulatorStateChanged();
}

void DashboardViewModel::setServerState(bool connected, const QString &text)
{
    bool changed = assignIfChanged(m_serverConnected, connected);
    changed = assignIfChanged(m_serverStatusText, text) || changed;
    if (changed)
        emit serverStateChanged();
}

void DashboardViewModel::setFlightData(double latitude, double longitude, double altitude, double heading,
                                       double groundSpeed)
{
    bool changed = assignIfChanged(m_latitude, latitude);
    changed = assignIfChanged(m_longitude, longitude) || changed;
    changed = assignIfChanged(m_altitude, altitude) || changed;
    changed = assignIfChanged(m_heading, heading) || changed;
    changed = assignIfChanged(m_groundSpeed, groundSpeed) || changed;
    if (changed)
        emit flightDataChanged();
}

void DashboardViewModel::appendServerLog(const QString &line)
{
    m_serverLog += timestampedLogLine(line);
    emit serverLogChanged();
}

void DashboardViewModel::setRecentFlights(const QVariantList &rows)
{
    if (assignIfChanged(m_recentFlights, rows))
        emit recentFlightsChanged();
}

void DashboardViewModel::setLeaderboards(const QVariantList &pilots, const QVariantList &controllers)
{
    m_pilotLeaderboard = pilots;
    m_atcLeaderboard = controllers;
    emit leaderboardChanged();
}

void DashboardViewModel::requestModeChange(const QString &mode)
{
    emit modeChangedRequest(mode);
}

void DashboardViewModel::requestServerConnect(const QString &callsign, const QString &typeCode, const QString &selcal,
                                              bool observer)
{
    emit serverConnectRequest(callsign, typeCode, selcal, observer);
}

void DashboardViewModel::requestServerDisconnect()
{
    emit serverDisconnectRequest();
}

void DashboardViewModel::requestSimulatorReconnect()
{
    emit simulatorReconnectRequest();
}

} // namespace tarn::ui
