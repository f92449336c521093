// Every PDU's fromTokens on any token list, then its writer on what was read.

#include "FuzzSupport.h"

#include "fsd/TextMessageClassifier.h"
#include "fsd/exception/PDUFormatException.h"
#include "fsd/pdu/PDUs.h"

#include <functional>

using namespace tarn::fsd;
using namespace tarn::fsd::pdu;

namespace {

template <typename Pdu>
void parse(const QStringList &tokens)
{
    const Pdu pdu = Pdu::fromTokens(tokens);
    (void)pdu.toTokens();
}

template <FastPilotPositionType Kind>
void parseFast(const QStringList &tokens)
{
    (void)FastPilotPosition::fromTokens(Kind, tokens).toTokens();
}

void classify(const QStringList &tokens)
{
    (void)classifyTextMessage(tokens);
}

using Parser = void (*)(const QStringList &);
const Parser parsers[] = {
    parse<ServerIdentification>, parse<ClientIdentification>, parse<AddATC>, parse<AddPilot>,
    parse<DeleteATC>, parse<DeletePilot>, parse<AuthChallenge>, parse<AuthResponse>,
    parse<ChangeServer>, parse<KillRequest>, parse<ProtocolError>, parse<SendFast>,
    parse<Ping>, parse<Pong>, parse<Mute>, parse<PilotPosition>,
    parseFast<FastPilotPositionType::Fast>, parseFast<FastPilotPositionType::Slow>,
    parseFast<FastPilotPositionType::Stopped>, parse<ATCPosition>, parse<TextMessage>,
    parse<RadioMessage>, parse<BroadcastMessage>, parse<Wallop>, parse<TextCommand>,
    parse<ClientQuery>, parse<ClientQueryResponse>, parse<PlaneInfoRequest>, parse<PlaneInfoResponse>,
    parse<FlightPlan>, parse<MetarResponse>, parse<MetarRequest>, classify,
};
constexpr std::size_t parserCount = sizeof(parsers) / sizeof(parsers[0]);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    tarn::fuzz::setUp();
    if (size == 0)
        return 0;
    // The first byte picks the parser; the rest is one line without its prefix.
    const Parser parser = parsers[data[0] % parserCount];
    const QStringList tokens = QString::fromLatin1(tarn::fuzz::bytes(data + 1, size - 1)).split(u':');
    try {
        parser(tokens);
    } catch (const exception::PDUFormatException &) {
        // too few tokens: the one failure a parser may report
    }
    return 0;
}
