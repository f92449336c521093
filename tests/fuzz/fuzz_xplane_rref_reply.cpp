// Dataref reply datagrams from X-Plane, applied to the own-aircraft records.
#include "model/RadioStackState.h"
#include "model/UserAircraftConfigData.h"
#include "model/UserAircraftData.h"
#include "simulator/xplane/DatarefProtocol.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace tarn::simulator::xplane;
    const char *bytes = reinterpret_cast<const char *>(data);
    const qsizetype length = qsizetype(size);
    // Datagrams that fail isRrefReply are dropped before any record is read, so the record helpers
    // only see accepted input.
    if (!isRrefReply(bytes, length))
        return 0;
    // Fresh records for each input, so values never carry over from one run to the next.
    tarn::model::UserAircraftData aircraft;
    tarn::model::UserAircraftConfigData config;
    tarn::model::RadioStackState radio;
    // The record count comes from the length alone. Each record goes to whichever of the three
    // records its index selects, and the result is ignored.
    for (qsizetype i = 0; i < rrefRecordCount(length); ++i) {
        const RrefRecord record = rrefRecord(bytes, i);
        (void)applyDatarefValue(record.index, record.value, aircraft, config, radio);
    }
    return 0;
}
