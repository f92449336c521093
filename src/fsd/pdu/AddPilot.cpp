/*
 * Builds and reads the add-pilot line, which serialize prefixes with "#AP". toTokens and
 * fromTokens share one layout of eight tokens: sender, receiver, cid, password, rating, revision,
 * simulator type and real name. The receiver is always written as "SERVER" and ignored when read,
 * so a parsed AddPilot has an empty to.
 */
#include "fsd/pdu/AddPilot.h"

#include "fsd/LineGrammar.h"

#include <utility>

namespace tarn::fsd::pdu {

using namespace Qt::StringLiterals;

AddPilot::AddPilot()
    : PDUBase(QString(), QString())
{
}

AddPilot::AddPilot(QString from, QString cid, QString password, NetworkRating rating,
                   ProtocolRevision protocolRevision, SimulatorType simulatorType, QString realName)
    : PDUBase(std::move(from), QString())
    , cid(std::move(cid))
    , password(std::move(password))
    , rating(rating)
    , protocolRevision(protocolRevision)
    , simulatorType(simulatorType)
    , realName(std::move(realName))
{
}

QStringList AddPilot::toTokens() const
{
    return {from, u"SERVER"_s, cid, password, networkRatingToString(rating), protocolRevisionToString(protocolRevision),
            simulatorTypeToString(simulatorType), realName};
}

AddPilot AddPilot::fromTokens(const QStringList &tokens)
{
    grammar::requireTokens(tokens, 8, "Invalid field count for AddPilot command.");
    // Only tokens 0 and 2 to 7 are read; any tokens past the eighth are dropped.
    return AddPilot(tokens.at(0), tokens.at(2), tokens.at(3), networkRatingFromString(tokens.at(4)),
                    protocolRevisionFromString(tokens.at(5)), simulatorTypeFromString(tokens.at(6)), tokens.at(7));
}

} // namespace tarn::fsd::pdu

namespace tarn::fsd {

QString serialize(const pdu::AddPilot &pdu)
{
    return grammar::buildLine(u"#AP", pdu.toTokens());
}

} // namespace tarn::fsd
