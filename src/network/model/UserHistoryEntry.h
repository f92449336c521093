#pragma once

#include "network/model/Parseable.h"

#include <QDateTime>
#include <QString>

namespace tarn::model {

// One past session on the network.
class UserHistoryEntry : public Parseable {
public:
    void parseJson(const QJsonObject &object) override;

    QString callsign;
    QDateTime start_time;
    QDateTime end_time;
    quint32 online_time = 0; // seconds
};

} // namespace tarn::model
