// Aircraft-configuration messages from other pilots: parsing any text, and
// serialize∘parse giving back the text a message serializes to. (A parsed
// message itself need not come back: absent and false "is_full_data" read
// alike once written.)

#include "FuzzSupport.h"

#include "model/AircraftConfigurationMessage.h"

using namespace tarn::manager;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    tarn::fuzz::setUp();
    const QString text = QString::fromUtf8(tarn::fuzz::bytes(data, size));
    const AircraftConfigurationMessage message = parseAircraftConfigurationMessage(text);
    const QString serialized = serializeAircraftConfigurationMessage(message);
    TARN_FUZZ_CHECK(serializeAircraftConfigurationMessage(parseAircraftConfigurationMessage(serialized)) == serialized);
    return 0;
}
