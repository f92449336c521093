#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

namespace tarn::ui {

// What the shell and the overview page show about the account, the simulator
// mode, the connection states, the own position, the server log, the recent
// flights and the leaderboards. Its request slots only re-emit requests.
class DashboardViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString username READ username NOTIFY userInfoChanged)
    Q_PROPERTY(QString callsign READ callsign NOTIFY userInfoChanged)
    Q_PROPERTY(QString rating READ rating NOTIFY userInfoChanged)
    Q_PROPERTY(QString cid READ cid NOTIFY userInfoChanged)
    Q_PROPERTY(QString pilotTime READ pilotTime NOTIFY userInfoChanged)
    Q_PROPERTY(QString atcTime READ atcTime NOTIFY userInfoChanged)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY userInfoChanged)
    Q_PROPERTY(QString currentMode READ currentMode NOTIFY currentModeChanged)
    Q_PROPERTY(bool simulatorConnected READ simulatorConnected NOTIFY simulatorStateChanged)
    Q_PROPERTY(QString simulatorStatusText READ simulatorStatusText NOTIFY simulatorStateChanged)
    Q_PROPERTY(bool serverConnected READ serverConnected NOTIFY serverStateChanged)
    Q_PROPERTY(QString serverStatusText READ serverStatusText NOTIFY serverStateChanged)
    Q_PROPERTY(double latitude READ latitude NOTIFY flightDataChanged)
    Q_PROPERTY(double longitude READ longitude NOTIFY flightDataChanged)
    Q_PROPERTY(double altitude READ altitude NOTIFY flightDataChanged)
    Q_PROPERTY(double heading READ heading NOTIFY flightDataChanged)
    Q_PROPERTY(double groundSpeed READ groundSpeed NOTIFY flightDataChanged)
    Q_PROPERTY(QString serverLog READ serverLog NOTIFY serverLogChanged)
    Q_PROPERTY(QVariantList recentFlights READ recentFlights NOTIFY recentFlightsChanged)
    Q_PROPERTY(QVariantList pilotLeaderboard READ pilotLeaderboard NOTIFY leaderboardChanged)
    Q_PROPERTY(QVariantList atcLeaderboard READ atcLeaderboard NOTIFY leaderboardChanged)

public:
    explicit DashboardViewModel(QObject *parent = nullptr);
    ~DashboardViewModel() override;

    QString username() const { return m_username; }
    QString callsign() const { return m_callsign; }
    QString rating() const { return m_rating; }
    QString cid() const { return m_cid; }
    QString pilotTime() const { return m_pilotTime; }
    QString atcTime() const { return m_atcTime; }
    QString avatarUrl() const { return m_avatarUrl; }
    QString currentMode() const { return m_currentMode; }
    bool simulatorConnected() const { return m_simulatorConnected; }
    QString simulatorStatusText() const { return m_simulatorStatusText; }
    bool serverConnected() const { return m_serverConnected; }
    QString serverStatusText() const { return m_serverStatusText; }
    double latitude() const { return m_latitude; }
    double longitude() const { return m_longitude; }
    double altitude() const { return m_altitude; }
    double heading() const { return m_heading; }
    double groundSpeed() const { return m_groundSpeed; }
    QString serverLog() const { return m_serverLog; }
    QVariantList recentFlights() const { return m_recentFlights; }
    QVariantList pilotLeaderboard() const { return m_pilotLeaderboard; }
    QVariantList atcLeaderboard() const { return m_atcLeaderboard; }

    // For the main window.
    void setUserInfo(const QString &username, const QString &callsign, const QString &rating, const QString &cid,
                     const QString &pilotTime, const QString &atcTime, const QString &avatarUrl);
    void setCurrentMode(const QString &mode);
    void setSimulatorState(bool connected, const QString &text);
    void setServerState(bool connected, const QString &text);
    void setFlightData(double latitude, double longitude, double altitude, double heading, double groundSpeed);
    void appendServerLog(const QString &line);
    void setRecentFlights(const QVariantList &rows);
    void setLeaderboards(const QVariantList &pilots, const QVariantList &controllers);

signals:
    void userInfoChanged();
    void currentModeChanged();
    void simulatorStateChanged();
    void serverStateChanged();
    void flightDataChanged();
    void serverLogChanged();
    void recentFlightsChanged();
    void leaderboardChanged();
    void modeChangedRequest(const QString &mode);
    void serverConnectRequest(const QString &callsign, const QString &typeCode, const QString &selcal, bool observer);
    void serverDisconnectRequest();
    void simulatorReconnectRequest();

public slots:
    void requestModeChange(const QString &mode);
    void requestServerConnect(const QString &callsign, const QString &typeCode, const QString &selcal, bool observer);
    void requestServerDisconnect();
    void requestSimulatorReconnect();

private:
    QString m_username;
    QString m_callsign;
    QString m_rating;
    QString m_cid;
    QString m_pilotTime;
    QString m_atcTime;
    QString m_avatarUrl;
    QString m_currentMode;
    bool m_simulatorConnected = false;
    QString m_simulatorStatusText;
    bool m_serverConnected = false;
    QString m_serverStatusText;
    double m_latitude = 0.0;
    double m_longitude = 0.0;
    double m_altitude = 0.0;
    double m_heading = 0.0;
    double m_groundSpeed = 0.0;
    QString m_serverLog;
    QVariantList m_recentFlights;
    QVariantList m_pilotLeaderboard;
    QVariantList m_atcLeaderboard;
};

} // namespace tarn::ui
