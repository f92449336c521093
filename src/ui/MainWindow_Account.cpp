/*
 * Fills the dashboard's account panels from the API service. The current user's name, rating and
 * CID are shown at once. Pilot and controller times, recent flights and leaderboards follow as
 * their asynchronous replies arrive. Each callback holds a QPointer to the window and drops its
 * reply once the window is gone. The static formatters turn seconds and timestamps into the texts
 * those callbacks pass on.
 */
#include "ui/MainWindow.h"

#include "fsd/Enums.h"
#include "network/ApiService.h"
#include "network/model/User.h"
#include "network/model/UserHistory.h"
#include "network/model/UserProfile.h"
#include "ui/viewmodel/DashboardViewModel.h"
#include "ui/viewmodel/SettingsViewModel.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QVariantMap>

#include <algorithm>
#include <climits>

namespace tarn::ui {

namespace {
const QString loadingText = QStringLiteral("加载中...");
// At most this many pilot history entries reach the recent flights list, taken in the order the
// history gives them.
constexpr int recentFlightRows = 5;

QString ratingText(const model::User &user)
{
    return fsd::networkRatingToString(static_cast<fsd::NetworkRating>(static_cast<qint8>(user.rating)));
}

// A JSON scalar as text; numbers keep their integer form when they have one.
QString scalarText(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Example: 3.0 round-trips to 3 and prints as "3"; 2.5 does not, so it prints with up to
        // 17 significant digits.
        const qint64 whole = value.toInteger();
        if (static_cast<double>(whole) == number)
            return QString::number(whole);
        return QString::number(number, 'g', 17);
    }
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Strings come back as they are; for null, arrays and objects toString gives an empty text.
    return value.toString();
}
} // namespace

void MainWindow::loadUserInfo()
{
    network::ApiService &api = network::ApiService::instance();
    const model::User user = api.currentUser();
    const QString rating = ratingText(user);
    // The fallback name only fills this first update; the profile reply passes user.username as it
    // stands, even when empty.
    const QString name = user.username.isEmpty() ? QStringLiteral("未知用户") : user.username;
    if (m_settings)
        m_settings->reload();
    // Both time fields show the loading text until the profile reply replaces them.
    m_dashboard->setUserInfo(name, name, rating, QString::number(user.cid), loadingText, loadingText,
                             user.avatar_url);
    // A CID of zero or below requests no profile, so the loading texts stay.
    if (user.cid <= 0)
        return;
    // A logout can destroy the window while the request is under way.
    QPointer<MainWindow> self(this);
    // User and rating are captured by value, so the reply repaints the identity it was asked for.
    api.getUserProfile(user.cid, [self, user, rating](bool ok, const model::UserProfile &profile, const QString &) {
        // A failed request leaves the loading texts in place.
        if (!self || !ok)
            return;
        self->m_dashboard->setUserInfo(user.username, user.username, rating, QString::number(user.cid),
                                       formatDuration(profile.total_pilot_time),
                                       formatDuration(profile.total_atc_time), user.avatar_url);
    });
}

void MainWindow::loadUserHistory()
{
    QPointer<MainWindow> self(this);
    network::ApiService::instance().getUserHistory(
        [self](bool ok, const model::UserHistory &history, const QString &) {
            if (!self)
                return;
            QVariantList rows;
            // On failure rows stays empty, and the call below still runs, so the list is emptied
            // rather than left as it was.
            if (ok) {
                for (const model::UserHistoryEntry &entry : history.pilots) {
                    if (rows.size() >= recentFlightRows)
                        break;
                    rows.append(QVariantMap{{QStringLiteral("callsign"), entry.callsign.trimmed().toUpper()},
                                            {QStringLiteral("detail"), formatTimeRange(entry.start_time, entry.end_time)},
                                            {QStringLiteral("duration"), formatDuration(entry.online_time)}});
                }
            }
            self->m_dashboard->setRecentFlights(rows);
        });
}

void MainWindow::loadLeaderboard()
{
    QPointer<MainWindow> self(this);
    network::ApiService::instance().getLeaderboard([self](bool ok, const QJsonObject &data, const QString &) {
        if (!self || !ok)
            return;
        // A missing key or a non-array value gives an empty array and so an empty board.
        self->m_dashboard->setLeaderboards(leaderboardRows(data.value(QStringLiteral("pilots")).toArray()),
                                           leaderboardRows(data.value(QStringLiteral("controllers")).toArray()));
    });
}

QString MainWindow::formatDuration(quint32 seconds)
{
    if (seconds == 0)
        return QStringLiteral("0小时 0分");
    // Example: 3725 s gives 1 hour and (125 / 60) = 2 minutes, padded to "02"; 59 s gives 0 hours
    // and "00".
    return QStringLiteral("%1小时 %2分")
        .arg(QString::number(seconds / 3600), QStringLiteral("%1").arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0')));
}

QString MainWindow::formatTimeRange(const QDateTime &start, const QDateTime &end)
{
    if (!start.isValid())
        return QStringLiteral("时间未知");
    const QString from = start.toLocalTime().toString(QStringLiteral("MM-dd hh:mm"));
    if (!end.isValid())
        return from;
    // The end shows only its time of day, so a range past midnight shows no end date.
    return QStringLiteral("%1 - %2").arg(from, end.toLocalTime().toString(QStringLiteral("hh:mm")));
}

QVariantList MainWindow::leaderboardRows(const QJsonArray &array)
{
    QVariantList rows;
    rows.reserve(array.size());
    for (const QJsonValue &element : array) {
        const QJsonObject object = element.toObject();
        const QJsonValue time = object.value(QStringLiteral("time"));
        // A missing or non-number time stays 0; 7200 gives 2 hours, while 7200.5 fails the
        // whole-number check and gives 0.
        qint64 seconds = 0;
        if (time.isDouble()) {
            const double value = time.toDouble();
            // Only whole numbers count; anything else reads as no time.
            if (value == static_cast<double>(time.toInteger()))
                seconds = time.toInteger();
        }
        // The CID goes through scalarText, so a numeric 1001 shows as "1001", not "1001.0".
        rows.append(QVariantMap{{QStringLiteral("name"), QStringLiteral("CID: %1").arg(scalarText(object.value(QStringLiteral("cid"))))},
                                {QStringLiteral("hours"), static_cast<int>(std::clamp<qint64>(seconds / 3600, INT_MIN, INT_MAX))}});
    }
    return rows;
}

} // namespace tarn::ui
