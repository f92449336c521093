/*
 * Maps the three tokens of a server-change order (sender, receiver and the new host) to and from
 * ChangeServer by position.
 */
#include "fsd/pdu/ChangeServer.h"

#include "fsd/LineGrammar.h"

#include <utility>

namespace tarn::fsd::pdu {

using namespace Qt::StringLiterals;

ChangeServer::ChangeServer()
    : PDUBase(QString(), QString())
{
}

ChangeServer::ChangeServer(QString from, QString to, QString newHost)
    : PDUBase(std::move(from), std::move(to))
    , newHost(std::move(newHost))
{
}

QStringList ChangeServer::toTokens() const
{
    return {from, to, newHost};
}

ChangeServer ChangeServer::fromTokens(const QStringList &tokens)
{
    // Tokens past the third are ignored, so the host is a single token.
    grammar::requireTokens(tokens, 3, "Invalid field count for ChangeServer command.");
    return ChangeServer(tokens.at(0), tokens.at(1), tokens.at(2));
}

} // namespace tarn::fsd::pdu
