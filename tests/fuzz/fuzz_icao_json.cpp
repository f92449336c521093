// The type database's legacy JSON cache import.

#include "FuzzSupport.h"

#include "network/AircraftIcaoImport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    tarn::fuzz::setUp();
    const auto parsed = tarn::network::parseLegacyIcaoJson(tarn::fuzz::bytes(data, size));
    // A result that tests false is skipped, and every record of any other result must have a
    // non-empty designator.
    if (parsed) {
        for (const auto &record : parsed->records)
            TARN_FUZZ_CHECK(!record.designator.isEmpty());
    }
    return 0;
}
