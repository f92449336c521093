// Messages from the X-Plane plugin: MessagePack envelopes of any shape.
#include "simulator/xplane/PluginProtocol.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString error;
    const auto message = tarn::simulator::xplane::decodePluginMessage(
        QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)), &error);
    if (message)
        (void)tarn::simulator::xplane::isPlausibleCallsign(message->text);
    return 0;
}
