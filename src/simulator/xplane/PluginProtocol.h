#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tarn::model {
struct RemoteAircraft;
struct AircraftVisualState;
struct VelocityVector;
class Controller;
} // namespace tarn::model

namespace tarn::simulator::xplane {

// Where the companion plugin listens. The defaults are kept here and nowhere
// else; tests give their own folder and port.
struct PluginEndpoint {
    static constexpr const char *defaultIpcUrl = "ipc:///tmp//tarnclient.ipc";
    static constexpr quint16 defaultTcpPort = 53100;

    QString ipcUrl = QString::fromLatin1(defaultIpcUrl);
    quint16 tcpPort = defaultTcpPort;
    // The user id a local (IPC) plugin must run as; unset means our own.
    std::optional<quint64> expectedPeerUid;

    // The URL to dial for the configured X-Plane address: IPC for the local
    // host (empty, "127.0.0.1" or "localhost"), TCP otherwise.
    QString urlFor(const QString &networkAddress) const;
    static bool isLocalAddress(const QString &networkAddress);
};

// The largest message either side sends.
inline constexpr qsizetype maxPluginMessageSize = 0xFFFF;

// Builds the client's messages: a MessagePack array of the type (str) and the
// payload (array). One buffer is reused for every message; the returned bytes
// stay valid until the next call.
class PluginMessageWriter {
public:
    PluginMessageWriter();

    QByteArrayView version(int protocolVersion);
    QByteArrayView cslPaths(const QStringList &paths, bool valid);
    QByteArrayView addAircraft(const model::RemoteAircraft &aircraft);
    QByteArrayView aircraftConfig(const model::RemoteAircraft &aircraft);
    QByteArrayView deleteAircraft(const QString &callsign, const QString &reason);
    QByteArrayView deleteAll();
    QByteArrayView controllers(const QList<model::Controller> &controllers);
    QByteArrayView position(const model::RemoteAircraft &aircraft, const model::AircraftVisualState &state);
    QByteArrayView fastPosition(const model::RemoteAircraft &aircraft, const model::AircraftVisualState &state,
                                const model::VelocityVector &positional, const model::VelocityVector &rotational);
    QByteArrayView heartbeat(const QString &callsign);
    QByteArrayView radioMessageSent(const QString &text);
    QByteArrayView radioMessageReceived(const QString &from, const QString &text, bool isDirect);
    QByteArrayView notification(const QString &text, int rgb);
    QByteArrayView privateMessageSent(const QString &to, const QString &text);
    QByteArrayView privateMessageReceived(const QString &from, const QString &text);
    QByteArrayView networkConnected(const QString &callsign, const QString &selcal, bool observer);
    QByteArrayView networkDisconnected();
    QByteArrayView stationCallsign(int radio, const QString &callsign);

    // The frequency text of a station: MHz with exactly three decimals.
    static QString frequencyText(quint32 khz);

private:
    std::vector<char> m_buffer;
};

// One decoded message from the plugin.
struct PluginMessage {
    enum class Type {
        Unknown, // not one the client handles; ignored
        Version,
        Csl,
        Added,
        Deleted,
        RequestStation,
        RadioSent,
        PrivateSent,
        ForceDisconnect,
        Shutdown,
    };

    Type type = Type::Unknown;
    bool hasVersion = false; // VER: false for an empty payload
    qint32 version = 0;
    bool cslValid = false; // CSL: false when the flag is missing
    QStringList cslPaths;
    QString text;   // callsign, text, reason or addressee
    QString second; // PRIVSENT: the text
};

// Decodes one message. nullopt when it is malformed (not MessagePack, not an
// array, a payload or element of the wrong type); error says why.
std::optional<PluginMessage> decodePluginMessage(QByteArrayView bytes, QString *error = nullptr);

// Letters, digits and "_", 2 to 12 characters.
bool isPlausibleCallsign(const QString &callsign);

} // namespace tarn::simulator::xplane
