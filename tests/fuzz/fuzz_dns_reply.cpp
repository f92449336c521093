// A DNS reply as the name server sends it, read for the FSD server's address.
#include "fsd/HostLookup.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray reply(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)tarn::fsd::HostLookup::firstAddressOfReply(reply);
    return 0;
}
