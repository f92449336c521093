#pragma once

class QJsonObject;

namespace tarn::model {

// A value filled from one JSON object of the backend's replies.
class Parseable {
public:
    virtual ~Parseable();

    // Overwrites every field from the object; never fails.
    virtual void parseJson(const QJsonObject &object) = 0;
};

} // namespace tarn::model
