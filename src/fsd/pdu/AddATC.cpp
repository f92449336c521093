/*
 * Builds and reads the add-controller line. fromTokens checks the count and maps fields by
 * position, toTokens writes them back in the same order, and serialize adds the "#AA" prefix. The
 * receiver slot is always written as "SERVER" and skipped on reading, so a parsed AddATC has an
 * empty to.
 */
#include "fsd/pdu/AddATC.h"

#include "fsd/LineGrammar.h"

#include <utility>

namespace tarn::fsd::pdu {

using namespace Qt::StringLiterals;

AddATC::AddATC()
    : PDUBase(QString(), QString())
{
}

AddATC::AddATC(QString from, QString realName, QString cid, QString password, NetworkRating rating,
               ProtocolRevision protocolRevision)
    : PDUBase(std::move(from), QString())
    , realName(std::move(realName))
    , cid(std::move(cid))
    , password(std::move(password))
    , rating(rating)
    , protocolRevision(protocolRevision)
{
}

QStringList AddATC::toTokens() const
{
    return {from, u"SERVER"_s, realName, cid, password, networkRatingToString(rating),
            protocolRevisionToString(protocolRevision)};
}

AddATC AddATC::fromTokens(const QStringList &tokens)
{
    grammar::requireTokens(tokens, 7, "Invalid field count for AddATC command.");
    // Index 1, the receiver, is never read; the real name is at 2 and the protocol revision at 6.
    return AddATC(tokens.at(0), tokens.at(2), tokens.at(3), tokens.at(4), networkRatingFromString(tokens.at(5)),
                  protocolRevisionFromString(tokens.at(6)));
}

} // namespace tarn::fsd::pdu

namespace tarn::fsd {

QString serialize(const pdu::AddATC &pdu)
{
    return grammar::buildLine(u"#AA", pdu.toTokens());
}

} // namespace tarn::fsd
