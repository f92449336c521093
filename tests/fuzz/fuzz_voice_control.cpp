// The voice control stream: line framing in reads of varying size, the JSON of
// each line, and parse∘serialize giving the message back.

#include "FuzzSupport.h"

#include "voice/ControlLineFramer.h"
#include "voice/ControlMessage.h"

#include <algorithm>
#include <cstring>

using namespace tarn::voice;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the read size, clamped to 1..readChunk: data[0] == 0 gives 1-byte
    // reads. The byte is then dropped from the input.
    const std::size_t chunk = std::max<std::size_t>(1, std::min<std::size_t>(data[0], ControlLineFramer::readChunk));
    ++data;
    --size;

    ControlLineFramer framer;
    auto onLine = [](std::string_view line) {
        // A delivered line may be as long as the pending limit plus one read, because the last
        // chunk can land on top of a full pending buffer.
        TARN_FUZZ_CHECK(line.size() <= ControlLineFramer::maxPendingLine + ControlLineFramer::readChunk);
        std::string error;
        const std::optional<ControlMessage> message = parseControlMessage(line, &error);
        if (!message) {
            // A rejected line must come with a reason.
            TARN_FUZZ_CHECK(!error.empty());
            return;
        }
        const std::string text = serializeControlMessage(*message);
        TARN_FUZZ_CHECK(text.find('\n') == std::string::npos); // one line on the wire
        const std::optional<ControlMessage> again = parseControlMessage(text);
        // The serialized text must parse back to a message equal to the first one.
        TARN_FUZZ_CHECK(again && *again == *message);
    };
    for (std::size_t pos = 0; pos < size; pos += chunk) {
        const std::size_t n = std::min(chunk, size - pos);
        // Bytes are written straight into the framer's buffer and then committed. n is never more
        // than readChunk.
        std::memcpy(framer.writePointer(), data + pos, n);
        framer.commit(n, onLine);
        // After every commit, the unfinished tail stays within the limit.
        TARN_FUZZ_CHECK(framer.pendingSize() <= ControlLineFramer::maxPendingLine);
    }
    return 0;
}
