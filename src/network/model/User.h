#pragma once

#include "network/model/Parseable.h"

#include <QDateTime>
#include <QString>

namespace tarn::model {

// The signed-in account as the backend describes it.
class User : public Parseable {
public:
    void parseJson(const QJsonObject &object) override;

    qint32 id = 0;
    QString username;
    QString email;
    qint32 cid = 0; // the network id
    QString avatar_url;
    qint32 qq = 0;
    qint32 rating = 0;
    bool guest = false;
    bool under_monitor = false;
    bool under_solo = false;
    bool tier2 = false;
    QDateTime solo_until;
    qint64 permission = 0;
    qint32 total_pilot_time = 0;
    qint32 total_atc_time = 0;
    QDateTime register_time;
};

} // namespace tarn::model
