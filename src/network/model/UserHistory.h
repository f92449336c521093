#pragma once

#include "network/model/Parseable.h"
#include "network/model/UserHistoryEntry.h"

#include <QList>

namespace tarn::model {

// The account's recent pilot and controller sessions and its total times.
class UserHistory : public Parseable {
public:
    void parseJson(const QJsonObject &object) override;

    QList<UserHistoryEntry> pilots;
    QList<UserHistoryEntry> controllers;
    quint32 total_pilot_time = 0; // seconds
    quint32 total_atc_time = 0;   // seconds
};

} // namespace tarn::model
