// The FSD receive path as a line from the server takes it: Latin-1 decoding,
// framing in reads of varying size, the dispatch table and every PDU parser.

#include "FuzzSupport.h"

#include "fsd/FsdClient.h"

using tarn::fsd::FsdClient;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    tarn::fuzz::setUp();
    if (size == 0)
        return 0;
    // The first byte picks the read size (0: all at once), so one input is
    // framed in many cuttings.
    const qsizetype chunk = data[0] == 0 ? qsizetype(size) : qsizetype(data[0]);
    QByteArray stream = tarn::fuzz::bytes(data + 1, size - 1);
    // A change of server waits for DNS and connects sockets; its parsing is
    // covered by fuzz_fsd_pdus, so the order is defused here.
    stream.replace("$XX", "$xx");

    FsdClient client;
    qsizetype echoed = 0;
    QObject::connect(&client, &FsdClient::raiseRawDataReceived, [&echoed](const QString &line) {
        echoed += line.size();
    });
    for (qsizetype pos = 0; pos < stream.size(); pos += chunk)
        client.processData(QString::fromLatin1(stream.mid(pos, chunk)));
    // Nothing longer than the input (plus a line end per line) can be echoed.
    TARN_FUZZ_CHECK(echoed <= 3 * stream.size());
    return 0;
}
