/*
 * Checks the query and information PDUs: client queries and responses ($CQ, $CR), plane
 * information request and response (#SB), flight plans ($FP), and the weather request and
 * response. reserialise parses a split line by its prefix and writes it back, either through
 * serialize or by passing toTokens to buildLine with the original prefix. The other slots check
 * token minimums, how query payloads are split, the key=value fields of the plane information
 * response, the free-text route of a flight plan and the fixed server name of weather PDUs.
 */
#include "fsd/LineGrammar.h"
#include "fsd/pdu/PDUs.h"

#include "FsdTestLine.h"

#include <QTest>

using namespace tarn::fsd;
using namespace tarn::fsd::pdu;
using tarn::fsd::test::cutLine;

namespace {

QString reserialise(const QString &line)
{
    const auto [prefix, tokens] = cutLine(line);
    if (prefix == "$CQ")
        return serialize(ClientQuery::fromTokens(tokens));
    if (prefix == "$CR")
        return serialize(ClientQueryResponse::fromTokens(tokens));
    // A #SB line is a request only when its third token is "PIR"; every other #SB line goes to the
    // response parser.
    if (prefix == "#SB" && tokens.value(2) == "PIR")
        return serialize(PlaneInfoRequest::fromTokens(tokens));
    if (prefix == "#SB")
        return serialize(PlaneInfoResponse::fromTokens(tokens));
    if (prefix == "$FP")
        return grammar::buildLine(prefix, FlightPlan::fromTokens(tokens).toTokens());
    if (prefix == "$AR")
        return grammar::buildLine(prefix, MetarResponse::fromTokens(tokens).toTokens());
    // Any other prefix, such as "?", is parsed as a weather request.
    return grammar::buildLine(prefix, MetarRequest::fromTokens(tokens).toTokens());
}

} // namespace

class tst_QueryPdus : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void tooFewTokens_data();
    void tooFewTokens();
    void clientQueries();
    void planeInfoResponseWrite();
    void planeInfoResponseKeys_data();
    void planeInfoResponseKeys();
    void flightPlanRoute();
    void metar();
};

void tst_QueryPdus::roundTrip_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("back");

    QTest::newRow("$CQ RN") << "$CQABC:DEF:RN" << "";
    QTest::newRow("$CQ IP") << "$CQABC:SERVER:IP" << "";
    QTest::newRow("$CQ ACC json") << R"($CQABC:@94386:ACC:{"config":{"is_full_data":true}})" << "";
    // An unknown query type reads as 0 and writes back as an empty field, while the payload after
    // it is kept.
    QTest::newRow("$CQ unknown type") << "$CQABC:DEF:SIMTIME:x" << "$CQABC:DEF::x";
    QTest::newRow("$CR ATIS") << "$CREGLL_ATIS:ABC:ATIS:T:Heathrow information K: runway 27L" << "";
    QTest::newRow("$CR C?") << "$CRABC:DEF:C?:122.800" << "";
    QTest::newRow("#SB PIR") << "#SBABC:DEF:PIR" << "";
    QTest::newRow("#SB PI GEN") << "#SBDEF:ABC:PI:GEN:EQUIPMENT=B738:AIRLINE=DAL:LIVERY=DAL:CSL=B738_DAL" << "";
    // Keys are matched regardless of case and written upper case in a fixed order, and a token
    // without "=" is dropped.
    QTest::newRow("#SB PI GEN reordered") << "#SBDEF:ABC:PI:GEN:livery=XYZ:junk:equipment=A320"
                                          << "#SBDEF:ABC:PI:GEN:EQUIPMENT=A320:LIVERY=XYZ";
    QTest::newRow("$FP") << "$FPDAL123:*A:I:H/B738/L:450:KLAX:1530:1530:FL350:KJFK:5:10:7:0:KBOS:/v/ PBN/A1B1:DOTSS2 DOTSS J146 ROBUC3"
                         << "";
    QTest::newRow("$AR") << "$ARSERVER:ABC:METAR:EGLL 141250Z 24012KT 9999 FEW030 08/03 Q1012"
                         << "";
}

void tst_QueryPdus::roundTrip()
{
    QFETCH(QString, line);
    QFETCH(QString, back);
    QCOMPARE(reserialise(line), (back.isEmpty() ? line : back) + "\r\n");
}

void tst_QueryPdus::tooFewTokens_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("message");

    // These rows show the minimums: $CQ and $CR need 3 tokens, PI GEN 5, $FP 17, and $AR and the
    // weather request 4.
    QTest::newRow("$CQ") << "$CQABC:DEF" << "Invalid field count for ClientQuery command.";
    QTest::newRow("$CR") << "$CRABC:DEF" << "Invalid field count for ClientQueryResponse command.";
    QTest::newRow("#SB PI GEN 4 tokens") << "#SBABC:DEF:PI:GEN" << "Invalid field count for PlaneInfoResponse command.";
    QTest::newRow("$FP 16 tokens") << "$FPA:B:I:T:1:D:1:1:1:D:1:1:1:1:A:R" << "Invalid field count for FlightPlan command.";
    QTest::newRow("$AR 3 tokens") << "$ARSERVER:ABC:METAR" << "Invalid field count for MetarResponse command.";
    QTest::newRow("weather request 3 tokens") << "?ABC:SERVER:METAR" << "Invalid field count for MetarRequest command.";
}

void tst_QueryPdus::tooFewTokens()
{
    QFETCH(QString, line);
    QFETCH(QString, message);
    TARN_EXPECT_FORMAT_ERROR(reserialise(line), message, cutLine(line).tokens.join(':'));
    // A plane information request needs at least three tokens, so two tokens throw with the raw
    // packet "A:B".
    TARN_EXPECT_FORMAT_ERROR(PlaneInfoRequest::fromTokens({"A", "B"}), "Invalid field count for PlaneInfoRequest command.",
                             "A:B");
}

void tst_QueryPdus::clientQueries()
{
    const ClientQuery rn = ClientQuery::fromTokens(cutLine("$CQABC:DEF:RN").tokens);
    QCOMPARE(rn.queryType, ClientQueryType(4));
    // A query with no tokens after its type has an empty payload.
    QCOMPARE(rn.payload, QStringList());

    const ClientQuery unknown = ClientQuery::fromTokens(cutLine("$CQABC:DEF:SIMTIME:x").tokens);
    QCOMPARE(unknown.queryType, ClientQueryType(0));
    QCOMPARE(unknown.payload, QStringList{"x"});

    const QString json = R"({"request":"full"})";
    QCOMPARE(serialize(ClientQuery("ABC", "@94386", ClientQueryType(24), {json})),
             QString("$CQABC:@94386:ACC:") + json + "\r\n");
    // JSON holding ":" arrives as several payload elements; it is not rejoined.
    const ClientQuery acc = ClientQuery::fromTokens(cutLine(R"($CQABC:@94386:ACC:{"a":1})").tokens);
    // The JSON is cut into two payload tokens, which writing joins with ":" again, as the ACC
    // round-trip row shows.
    QCOMPARE(acc.payload, (QStringList{R"({"a")", "1}"}));

    const QString com = serialize(ClientQueryResponse("ABC", "DEF", ClientQueryType(3), {"122.800"}));
    QCOMPARE(com, QString("$CRABC:DEF:C?:122.800\r\n"));
    // The response has four tokens, with the payload as the fourth.
    QCOMPARE(cutLine(com).tokens.size(), 4);
}

void tst_QueryPdus::planeInfoResponseWrite()
{
    // EQUIPMENT is always written, even when empty; AIRLINE, LIVERY and CSL are written only when
    // non-empty.
    QCOMPARE(PlaneInfoResponse("ABC", "DEF", "B738", "", "", "").toTokens(),
             (QStringList{"ABC", "DEF", "PI", "GEN", "EQUIPMENT=B738"}));
    QCOMPARE(PlaneInfoResponse("ABC", "DEF", "", "", "", "").toTokens().last(), QString("EQUIPMENT="));
    QCOMPARE(PlaneInfoResponse("ABC", "DEF", "B738", "DAL", "DAL2", "hint").toTokens(),
             (QStringList{"ABC", "DEF", "PI", "GEN", "EQUIPMENT=B738", "AIRLINE=DAL", "LIVERY=DAL2", "CSL=hint"}));
    QCOMPARE(serialize(PlaneInfoRequest("ABC", "DEF")), QString("#SBABC:DEF:PIR\r\n"));
}

void tst_QueryPdus::planeInfoResponseKeys_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("equipment");
    QTest::addColumn<QString>("airline");
    QTest::addColumn<QString>("livery");
    QTest::addColumn<QString>("csl");

    QTest::newRow("lower case, other order") << QStringList{"livery=XYZ", "equipment=A320"} << "A320" << "" << "XYZ" << "";
    QTest::newRow("m_csl only") << QStringList{"EQUIPMENT=A320", "m_csl=abc"} << "A320" << "" << "" << "abc";
    QTest::newRow("M_CSL upper") << QStringList{"EQUIPMENT=A320", "M_CSL=abc"} << "A320" << "" << "" << "abc";
    // A non-empty CSL beats m_csl wherever it appears, while an empty CSL leaves m_csl in use.
    QTest::newRow("CSL wins") << QStringList{"m_csl=abc", "CSL=def"} << "" << "" << "" << "def";
    QTest::newRow("empty CSL falls back") << QStringList{"CSL=", "m_csl=abc"} << "" << "" << "" << "abc";
    QTest::newRow("empty equipment") << QStringList{"EQUIPMENT="} << "" << "" << "" << "";
    // The first token for a key wins, a later one in another case is ignored, and unknown keys
    // such as x are skipped.
    QTest::newRow("first match wins") << QStringList{"AIRLINE=ONE", "airline=TWO", "x=y=z"} << "" << "ONE" << "" << "";
    // Only the first "=" splits, so the value may hold more of them.
    QTest::newRow("value keeps its =") << QStringList{"EQUIPMENT=A=B"} << "A=B" << "" << "" << "";
    // The key must match exactly: a bare EQUIPMENT has no value, and AIRLINEX is not AIRLINE.
    QTest::newRow("no = is ignored") << QStringList{"EQUIPMENT", "AIRLINEX=1"} << "" << "" << "" << "";
}

void tst_QueryPdus::planeInfoResponseKeys()
{
    QFETCH(QStringList, keys);
    const PlaneInfoResponse pdu = PlaneInfoResponse::fromTokens(QStringList{"ABC", "DEF", "PI", "GEN"} + keys);
    QCOMPARE(pdu.from, QString("ABC"));
    QCOMPARE(pdu.to, QString("DEF"));
    QTEST(pdu.equipment, "equipment");
    QTEST(pdu.airline, "airline");
    QTEST(pdu.livery, "livery");
    QTEST(pdu.csl, "csl");
}

void tst_QueryPdus::flightPlanRoute()
{
    // The trailing ":" makes a seventeenth, empty token, so the route is present but empty.
    const QString head = "$FPDAL123:SERVER:I:B738:450:KLAX:1530:1530:35000:KJFK:5:10:7:0:KBOS:remarks:";
    const FlightPlan empty = FlightPlan::fromTokens(cutLine(head).tokens);
    QCOMPARE(empty.route, QString());
    QCOMPARE(empty.aircraftType, QString("B738"));
    QCOMPARE(empty.departure, QString("KLAX"));
    QCOMPARE(empty.destination, QString("KJFK"));
    QCOMPARE(empty.alternate, QString("KBOS"));
    QCOMPARE(empty.remarks, QString("remarks"));

    // Tokens from the seventeenth on are rejoined with ":", the empty one included, so the route
    // keeps its colons and toTokens still gives 17 tokens.
    const FlightPlan joined = FlightPlan::fromTokens(cutLine(head + "DCT:WPT::X").tokens);
    QCOMPARE(joined.route, QString("DCT:WPT::X"));
    QCOMPARE(joined.toTokens().size(), 17);
}

void tst_QueryPdus::metar()
{
    // The sender is written as SERVER whatever token 0 holds, and only token 3 is the report, so
    // the text after the colon in the time is lost.
    const MetarResponse response = MetarResponse::fromTokens(cutLine("$ARother:ABC:METAR:EGLL 12:00 X").tokens);
    QCOMPARE(response.from, QString("SERVER"));
    QCOMPARE(response.to, QString("ABC"));
    QCOMPARE(response.metar, QString("EGLL 12"));

    const MetarRequest request("ABC", "EGLL");
    // A weather request is always addressed to SERVER and writes METAR as its third token.
    QCOMPARE(request.to, QString("SERVER"));
    QCOMPARE(request.toTokens(), (QStringList{"ABC", "SERVER", "METAR", "EGLL"}));
    // Parsing the written tokens gives back the sender and the station.
    const MetarRequest back = MetarRequest::fromTokens(request.toTokens());
    QCOMPARE(back.from, QString("ABC"));
    QCOMPARE(back.station, QString("EGLL"));
}

QTEST_GUILESS_MAIN(tst_QueryPdus)
#include "tst_QueryPdus.moc"
