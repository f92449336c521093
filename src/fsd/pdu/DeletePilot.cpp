/*
 * Maps the pilot removal line, which serialize prefixes with "#DP", to and from DeletePilot. The
 * line holds the sender and an optional cid; the receiver is never written or read.
 */
#include "fsd/pdu/DeletePilot.h"

#include "fsd/LineGrammar.h"

#include <utility>

namespace tarn::fsd::pdu {

using namespace Qt::StringLiterals;

DeletePilot::DeletePilot()
    : PDUBase(QString(), QString())
{
}

DeletePilot::DeletePilot(QString from, QString cid)
    : PDUBase(std::move(from), QString())
    , cid(std::move(cid))
{
}

QStringList DeletePilot::toTokens() const
{
    return {from, cid};
}

DeletePilot DeletePilot::fromTokens(const QStringList &tokens)
{
    grammar::requireTokens(tokens, 1, "Invalid field count.");
    // Only the sender is required; a missing cid becomes an empty string.
    return DeletePilot(tokens.at(0), tokens.size() > 1 ? tokens.at(1) : QString());
}

} // namespace tarn::fsd::pdu

namespace tarn::fsd {

QString serialize(const pdu::DeletePilot &pdu)
{
    return grammar::buildLine(u"#DP", pdu.toTokens());
}

} // namespace tarn::fsd
