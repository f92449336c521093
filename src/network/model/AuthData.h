#pragma once

#include "network/model/Parseable.h"
#include "network/model/User.h"

#include <QString>

namespace tarn::model {

// The result of a login or a token refresh.
class AuthData : public Parseable {
public:
    void parseJson(const QJsonObject &object) override;

    User user;
    QString token;       // the access token (a JWT)
    QString flush_token; // the refresh token
};

} // namespace tarn::model
