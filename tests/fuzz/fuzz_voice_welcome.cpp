// The voice server's welcome message: any text either is no welcome or gives
// a callsign that is a piece of it without a ":".

#include "FuzzSupport.h"

#include "voice/VoiceClient.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::optional<std::string> callsign = tarn::voice::welcomeCallsign(text);
    if (!callsign)
        return 0;
    TARN_FUZZ_CHECK(text.rfind("SERVER:", 0) == 0 && text.find("Welcome") != std::string::npos);
    TARN_FUZZ_CHECK(callsign->find(':') == std::string::npos);
    TARN_FUZZ_CHECK(text.compare(7, callsign->size(), *callsign) == 0);
    return 0;
}
