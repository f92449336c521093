// Messages from the simulator as the SimConnect session's dispatch receives
// them. The input is a sequence of messages, each a 16-bit little-endian
// length followed by that many bytes; each is handed over in a buffer of
// exactly its size, so a read past the end is caught.

#include "FuzzSupport.h"

#include "../peers/SimConnectSessionTestAccess.h"
#include "simulator/msfs/SimConnectSession.h"

#include <cstring>
#include <memory>

using namespace tarn::simulator::msfs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    tarn::fuzz::setUp();
    SimConnectSession session;
    SimConnectSessionTestAccess access(session);
    access.rebuildActiveDefinitions(); // so data blocks are decoded
    session.setTrafficMappingEnabled(true);

    std::size_t offset = 0;
    while (offset + 2 <= size) {
        const std::size_t length = std::size_t(data[offset]) | (std::size_t(data[offset + 1]) << 8);
        offset += 2;
        const std::size_t take = std::min(length, size - offset);
        std::unique_ptr<std::uint8_t[]> message(new std::uint8_t[take ? take : 1]);
        if (take)
            std::memcpy(message.get(), data + offset, take);
        access.handle(message.get(), std::uint32_t(take));
        offset += take;
    }
    return 0;
}
