#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

namespace tarn::test {

// The network's REST backend as a real HTTP/1.1 server on 127.0.0.1, port 0.
// It knows the backend's routes, checks each request's method, Content-Type
// and Authorization, records every request, and answers with replies the test
// scripts per route. Every answer closes its connection.
class FakeRestBackend : public QObject {
    Q_OBJECT

public:
    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        int delayMs = 0;    // answer after this long
        bool drop = false;  // close the connection without an answer

        static Reply json(const QJsonObject &object, int status = 200);
        // {"code", "message", "data"}, the backend's usual envelope.
        static Reply envelope(const QString &code, const QString &message = {}, const QJsonObject &data = {},
                              int status = 200);
        static Reply raw(int status, const QByteArray &body, const QByteArray &contentType);
        static Reply dropped();
    };

    struct Request {
        QByteArray method;
        QString path;  // without the query
        QString query; // as sent, without "?"
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;

        QByteArray header(const QByteArray &name) const;
        // The token of "Authorization: Bearer <token>", empty when there is none.
        QString bearer() const;
    };

    explicit FakeRestBackend(QObject *parent = nullptr);
    ~FakeRestBackend() override;

    quint16 port() const;
    // The URL before "/api", as the client is configured with it.
    QString rootUrl() const;

    // One-shot replies for a route ("GET", "/api/server/rating"), used in order.
    void enqueue(const QByteArray &method, const QString &path, const Reply &reply);
    // The reply for a route once its queue is empty.
    void setReply(const QByteArray &method, const QString &path, const Reply &reply);

    // Standing replies of a backend that signs anyone in, as user "lilei"
    // (CID 1234567) with a token good for a day: the sign-in and its refresh,
    // the FSD token, a profile with an hour of flying, no history and an
    // empty leaderboard.
    void signInAnyone(const QString &refreshToken, const QString &fsdToken);

    QList<Request> requests() const;
    QList<Request> requests(const QByteArray &method, const QString &path) const;
    // Malformed requests, unknown routes and unscripted calls; empty when all went well.
    QStringList problems() const;
    void clear();

    // An unsigned JWT with the given "exp" claim.
    static QString makeJwt(qint64 exp);
    // An unsigned JWT with the given claims.
    static QString makeJwt(const QJsonObject &claims);

private:
    struct Connection {
        QByteArray buffer;
        bool answered = false;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void handle(QTcpSocket *socket, const Request &request);
    void answer(QTcpSocket *socket, const Reply &reply);
    Reply fail(int status, const QString &problem);

    QTcpServer *m_server = nullptr;
    QHash<QTcpSocket *, Connection> m_connections;
    QHash<QString, QList<Reply>> m_queues;
    QHash<QString, Reply> m_standing;
    QList<Request> m_requests;
    QStringList m_problems;
};

} // namespace tarn::test
