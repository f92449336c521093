#pragma once

#include "network/model/Parseable.h"

#include <QtGlobal>

namespace tarn::model {

// The account's profile figures.
class UserProfile : public Parseable {
public:
    void parseJson(const QJsonObject &object) override;

    quint32 total_pilot_time = 0; // seconds
    quint32 total_atc_time = 0;   // seconds
    quint64 permission = 0;
    qint32 rating = 0;
};

} // namespace tarn::model
