// The type database's Doc8643 text import.

#include "FuzzSupport.h"

#include "network/AircraftIcaoImport.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    tarn::fuzz::setUp();
    QByteArray text = tarn::fuzz::bytes(data, size);
    QBuffer buffer(&text);
    // Text mode turns "\r\n" into "\n" while reading.
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    const auto records = tarn::network::parseDoc8643(buffer, QStringLiteral("2024-01-01T00:00:00Z"));
    // Every record the import keeps must have a designator of two to four characters.
    for (const auto &record : records)
        TARN_FUZZ_CHECK(record.designator.size() >= 2 && record.designator.size() <= 4);
    return 0;
}
