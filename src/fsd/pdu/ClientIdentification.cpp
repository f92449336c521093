/*
 * Builds and reads the client identification line, which serialize prefixes with "$ID". toTokens
 * writes eight fixed tokens and adds a ninth only when an initial challenge is set; fromTokens
 * accepts both forms. The constructor sets the receiver to "SERVER", and the parsed token 1 is
 * skipped.
 */
#include "fsd/pdu/ClientIdentification.h"

#include "fsd/LineGrammar.h"

#include <utility>

namespace tarn::fsd::pdu {

using namespace Qt::StringLiterals;

ClientIdentification::ClientIdentification()
    : PDUBase(QString(), QString())
{
}

ClientIdentification::ClientIdentification(QString from, quint16 clientId, QString clientName,
                                           qint32 majorVersion, qint32 minorVersion, QString cid,
                                           QString sysUid, QString initialChallenge)
    : PDUBase(std::move(from), u"SERVER"_s)
    , clientId(clientId)
    , clientName(std::move(clientName))
    , majorVersion(majorVersion)
    , minorVersion(minorVersion)
    , cid(std::move(cid))
    , sysUid(std::move(sysUid))
    , initialChallenge(std::move(initialChallenge))
{
}

QStringList ClientIdentification::toTokens() const
{
    // The client id is written as hex through writeHex16 and read back with readHex16; the version
    // numbers are plain decimal.
    QStringList tokens{from, to, grammar::writeHex16(clientId), clientName, grammar::writeInt(majorVersion),
                       grammar::writeInt(minorVersion), cid, sysUid};
    // An empty challenge writes no ninth token, and reading eight tokens yields an empty
    // challenge, so both forms round-trip.
    if (!initialChallenge.isEmpty())
        tokens.append(initialChallenge);
    return tokens;
}

ClientIdentification ClientIdentification::fromTokens(const QStringList &tokens)
{
    grammar::requireTokens(tokens, 8, "Invalid field count for ClientIdentification command.");
    return ClientIdentification(tokens.at(0), grammar::readHex16(tokens.at(2)), tokens.at(3),
                                grammar::readInt(tokens.at(4)), grammar::readInt(tokens.at(5)), tokens.at(6),
                                tokens.at(7), tokens.size() > 8 ? tokens.at(8) : QString());
}

} // namespace tarn::fsd::pdu

namespace tarn::fsd {

QString serialize(const pdu::ClientIdentification &pdu)
{
    return grammar::buildLine(u"$ID", pdu.toTokens());
}

} // namespace tarn::fsd
