/*
 * Converts a pilot's aircraft description to and from "#SB" tokens: sender, receiver, PI, GEN,
 * then KEY=value fields. Writing emits EQUIPMENT always and the other keys only when set; reading
 * finds each key anywhere in the list, so field order is free.
 */
#include "fsd/pdu/PlaneInfoResponse.h"

#include "fsd/LineGrammar.h"

#include <utility>

namespace tarn::fsd::pdu {

using namespace Qt::StringLiterals;

QString findKeyValue(const QStringList &tokens, const QString &key)
{
    // The key is uppercased and compared without regard to case, so "equipment=B738" yields "B738"
    // for key "EQUIPMENT".
    const QString prefix = key.toUpper() + QLatin1Char('=');
    for (const QString &token : tokens) {
        // The first match wins; a repeated key's later values are ignored.
        if (token.startsWith(prefix, Qt::CaseInsensitive))
            return token.mid(prefix.size());
    }
    return QString();
}

PlaneInfoResponse::PlaneInfoResponse()
    : PDUBase(QString(), QString())
{
}

PlaneInfoResponse::PlaneInfoResponse(QString from, QString to, QString equipment, QString airline,
                                     QString livery, QString csl)
    : PDUBase(std::move(from), std::move(to))
    , equipment(std::move(equipment))
    , airline(std::move(airline))
    , livery(std::move(livery))
    , csl(std::move(csl))
{
}

QStringList PlaneInfoResponse::toTokens() const
{
    // EQUIPMENT= is written even when equipment is empty, so the line always has at least five
    // tokens.
    QStringList tokens{from, to, u"PI"_s, u"GEN"_s, u"EQUIPMENT="_s + equipment};
    if (!airline.isEmpty())
        tokens.append(u"AIRLINE="_s + airline);
    if (!livery.isEmpty())
        tokens.append(u"LIVERY="_s + livery);
    if (!csl.isEmpty())
        tokens.append(u"CSL="_s + csl);
    return tokens;
}

PlaneInfoResponse PlaneInfoResponse::fromTokens(const QStringList &tokens)
{
    grammar::requireTokens(tokens, 5, "Invalid field count for PlaneInfoResponse command.");
    QString csl = findKeyValue(tokens, u"CSL"_s);
    // An absent or empty CSL value falls back to the value of an m_csl= token, matched in any
    // case.
    if (csl.isEmpty())
        csl = findKeyValue(tokens, u"m_csl"_s);
    return PlaneInfoResponse(tokens.at(0), tokens.at(1), findKeyValue(tokens, u"EQUIPMENT"_s),
                             findKeyValue(tokens, u"AIRLINE"_s), findKeyValue(tokens, u"LIVERY"_s), std::move(csl));
}

} // namespace tarn::fsd::pdu

namespace tarn::fsd {

QString serialize(const pdu::PlaneInfoResponse &pdu)
{
    return grammar::buildLine(u"#SB", pdu.toTokens());
}

} // namespace tarn::fsd
