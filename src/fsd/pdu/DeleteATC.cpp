/*
 * Maps the controller removal line, which serialize prefixes with "#DA", to and from DeleteATC.
 * The line holds the sender and an optional cid; the receiver is never written or read.
 */
#include "fsd/pdu/DeleteATC.h"

#include "fsd/LineGrammar.h"

#include <utility>

namespace tarn::fsd::pdu {

using namespace Qt::StringLiterals;

DeleteATC::DeleteATC()
    : PDUBase(QString(), QString())
{
}

DeleteATC::DeleteATC(QString from, QString cid)
    : PDUBase(std::move(from), QString())
    , cid(std::move(cid))
{
}

QStringList DeleteATC::toTokens() const
{
    return {from, cid};
}

DeleteATC DeleteATC::fromTokens(const QStringList &tokens)
{
    grammar::requireTokens(tokens, 1, "Invalid field count for DeleteATC command.");
    // Only the sender is required; a missing cid becomes an empty string.
    return DeleteATC(tokens.at(0), tokens.size() > 1 ? tokens.at(1) : QString());
}

} // namespace tarn::fsd::pdu

namespace tarn::fsd {

QString serialize(const pdu::DeleteATC &pdu)
{
    return grammar::buildLine(u"#DA", pdu.toTokens());
}

} // namespace tarn::fsd
