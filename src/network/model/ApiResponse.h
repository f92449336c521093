#pragma once

#include "network/model/Parseable.h"

#include <QJsonObject>
#include <QString>

namespace tarn::model {

// The envelope of most backend replies: an outcome word, a text for the user
// and the payload in "data".
template <typename T>
class ApiResponse : public Parseable {
public:
    void parseJson(const QJsonObject &object) override
    {
        code = object.value(QLatin1StringView("code")).toString();
        message = object.value(QLatin1StringView("message")).toString();
        data.parseJson(object.value(QLatin1StringView("data")).toObject());
    }

    QString code;
    QString message;
    T data;
};

} // namespace tarn::model
