// REST replies: every account model over any JSON document, and the expiry
// read from an access token.

#include "FuzzSupport.h"

#include "network/ApiService.h"
#include "network/model/ApiResponse.h"
#include "network/model/AuthData.h"
#include "network/model/FSDToken.h"
#include "network/model/User.h"
#include "network/model/UserHistory.h"
#include "network/model/UserProfile.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace tarn::model;

namespace {

// Parsing twice into the same model makes the second parseJson run over fields that the first call
// already filled.
template <typename Model>
void parseTwice(const QJsonObject &object)
{
    Model model;
    model.parseJson(object);
    model.parseJson(object);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    tarn::fuzz::setUp();
    const QByteArray body = tarn::fuzz::bytes(data, size);
    // Input that is not JSON, or JSON that is not an object, gives an empty QJsonObject, so every
    // model also gets the empty case.
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    parseTwice<User>(object);
    parseTwice<AuthData>(object);
    parseTwice<FSDToken>(object);
    parseTwice<UserProfile>(object);
    parseTwice<UserHistory>(object);
    parseTwice<ApiResponse<AuthData>>(object);
    parseTwice<ApiResponse<UserProfile>>(object);
    parseTwice<ApiResponse<UserHistory>>(object);
    // The raw body, not the parsed object, is read as a token. Whatever jwtExpiry gives for text
    // it cannot read must be 0 or more.
    const qint64 expiry = tarn::network::ApiService::jwtExpiry(QString::fromUtf8(body));
    TARN_FUZZ_CHECK(expiry >= 0);
    return 0;
}
