#pragma once

#include "network/model/Parseable.h"

#include <QString>

namespace tarn::model {

// The one-time token for the FSD login. The backend answers in several shapes:
// a top-level "token", a "data" string, or a "data" object with "token".
class FSDToken : public Parseable {
public:
    void parseJson(const QJsonObject &object) override;

    bool success = false;
    QString token;
    QString error_msg;
};

} // namespace tarn::model
