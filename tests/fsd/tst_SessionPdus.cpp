/*
 * Tests the session FSD PDUs (identification, login, delete, auth, server change, kill, error,
 * ping, flags) by cutting a line into prefix and tokens, reading them with each PDU's fromTokens
 * and writing them back with toTokens or serialize. Data-driven round trips pin what a parser
 * keeps, normalises or drops. Short lines check the exact format-error text and the raw tokens it
 * carries. The other slots check single fields, how numbers wrap, and that a serialised PDU never
 * spans more than one line.
 */
#include "fsd/LineGrammar.h"
#include "fsd/pdu/PDUs.h"

#include "FsdTestLine.h"

#include <QTest>

using namespace tarn::fsd;
using namespace tarn::fsd::pdu;
using tarn::fsd::test::cutLine;

namespace {

// Parses a line by its prefix and writes it back.
QString reserialise(const QString &line)
{
    // cutLine splits the line into its prefix and the colon-separated tokens after it, and the
    // prefix picks which PDU parser reads them below.
    const auto [prefix, tokens] = cutLine(line);
    QStringList back;
    if (prefix == "$DI")
        back = ServerIdentification::fromTokens(tokens).toTokens();
    else if (prefix == "$ID")
        back = ClientIdentification::fromTokens(tokens).toTokens();
    else if (prefix == "#AA")
        back = AddATC::fromTokens(tokens).toTokens();
    else if (prefix == "#AP")
        back = AddPilot::fromTokens(tokens).toTokens();
    else if (prefix == "#DA")
        back = DeleteATC::fromTokens(tokens).toTokens();
    else if (prefix == "#DP")
        back = DeletePilot::fromTokens(tokens).toTokens();
    else if (prefix == "$ZC")
        back = AuthChallenge::fromTokens(tokens).toTokens();
    else if (prefix == "$ZR")
        back = AuthResponse::fromTokens(tokens).toTokens();
    else if (prefix == "$XX")
        back = ChangeServer::fromTokens(tokens).toTokens();
    else if (prefix == "$!!")
        back = KillRequest::fromTokens(tokens).toTokens();
    else if (prefix == "$ER")
        back = ProtocolError::fromTokens(tokens).toTokens();
    else if (prefix == "$SF")
        back = SendFast::fromTokens(tokens).toTokens();
    else if (prefix == "$PI")
        back = Ping::fromTokens(tokens).toTokens();
    else if (prefix == "$PO")
        back = Pong::fromTokens(tokens).toTokens();
    else if (prefix == "#MU")
        back = Mute::fromTokens(tokens).toTokens();
    else
        qFatal("no parser for %s", qPrintable(prefix));
    // buildLine puts the prefix back in front of the tokens and ends the line with "\r\n", which
    // is why every expected string in roundTrip gains that ending.
    return grammar::buildLine(prefix, back);
}

} // namespace

class tst_SessionPdus : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void tooFewTokens_data();
    void tooFewTokens();
    void loginPdus();
    void clientIdentification();
    void deletePdus();
    void protocolError_data();
    void protocolError();
    void flags_data();
    void flags();
    void killRequestReason();
    void serialisersWriteOneLine();
};

// Each row gives an input line and the line expected back: an empty second column means the line
// must come back unchanged, and any other value shows a normalisation.
void tst_SessionPdus::roundTrip_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("back"); // empty: the line itself

    QTest::newRow("$DI") << "$DISERVER:CLIENT:FSD Server v3.14:8f2c0a9be1d4" << "";
    QTest::newRow("$ID") << "$IDABC123:SERVER:bdc0:TarnClient:1:0:1234567:9f86d081:abc" << "";
    QTest::newRow("$ID no challenge") << "$IDABC123:SERVER:bdc0:TarnClient:1:0:1234567:9f86d081" << "";
    // The receiver token is not kept on parse, so OTHER is written back as SERVER.
    QTest::newRow("$ID to ignored") << "$IDABC123:OTHER:bdc0:TarnClient:1:0:1:2" << "$IDABC123:SERVER:bdc0:TarnClient:1:0:1:2";
    QTest::newRow("#AA") << "#AAABC_OBS:SERVER:Jo Bloggs:1234567:secret:1:9" << "";
    QTest::newRow("#AP") << "#APABC123:SERVER:1234567:tok:1:100:2:Jo Bloggs KLAX" << "";
    // A non-numeric rating and revision read as 0, and simulator type 9 also comes back as 0,
    // while the real name after them is kept.
    QTest::newRow("#AP bad numbers") << "#APABC123:SERVER:1:p:x:y:9:N" << "#APABC123:SERVER:1:p:0:0:0:N";
    QTest::newRow("#DA") << "#DAABC_OBS:1234567" << "";
    QTest::newRow("#DP") << "#DPABC123:1234567" << "";
    QTest::newRow("$ZC") << "$ZCSERVER:ABC123:7a9f3c" << "";
    QTest::newRow("$ZR") << "$ZRABC123:SERVER:7a9f3c" << "";
    QTest::newRow("$XX") << "$XXSERVER:ABC123:fsd2.example.net" << "";
    QTest::newRow("$!!") << "$!!SERVER:ABC123:Kicked by supervisor" << "";
    // A missing reason is written as an empty last token, so the line gains a trailing colon.
    QTest::newRow("$!! without reason") << "$!!SERVER:ABC123" << "$!!SERVER:ABC123:";
    QTest::newRow("$ER") << "$ERserver:ABC123:8:ABC123:No flightplan" << "";
    // The error code is stored modulo 256: 262 - 256 = 6.
    QTest::newRow("$ER code mod 256") << "$ERserver:ABC123:262:p:m" << "$ERserver:ABC123:6:p:m";
    QTest::newRow("$SF") << "$SFSERVER:ABC123:1" << "";
    // Any non-zero number enables SendFast, which is always written back as 1.
    QTest::newRow("$SF number") << "$SFSERVER:ABC123:5" << "$SFSERVER:ABC123:1";
    QTest::newRow("$PI empty to") << "$PIA::B" << "";
    QTest::newRow("$PO") << "$POABC123:SERVER:1702568471" << "";
    QTest::newRow("#MU") << "#MUSERVER:ABC123:1" << "";
    // Tokens beyond those a PDU reads are dropped on the way back.
    QTest::newRow("extra tokens dropped") << "$PISERVER:ABC:1:extra" << "$PISERVER:ABC:1";
}

void tst_SessionPdus::roundTrip()
{
    QFETCH(QString, line);
    QFETCH(QString, back);
    // With no normalised form given, the line itself is expected, plus the ending buildLine adds.
    QCOMPARE(reserialise(line), (back.isEmpty() ? line : back) + "\r\n");
}

// Each row has one token fewer than its round-trip counterpart, e.g. "$DISERVER:A:v" has 3 where
// ServerIdentification needs 4; "$POA:" has 2 tokens even though its second is empty.
void tst_SessionPdus::tooFewTokens_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("message");

    QTest::newRow("$DI") << "$DISERVER:A:v" << "Invalid field count for ServerIdentification command.";
    QTest::newRow("$ID") << "$IDA:SERVER:bdc0:T:1:0:1" << "Invalid field count for ClientIdentification command.";
    QTest::newRow("#AA") << "#AAA:SERVER:N:1:p:1" << "Invalid field count for AddATC command.";
    QTest::newRow("#AP") << "#APA:SERVER:1:p:1:9:1" << "Invalid field count for AddPilot command.";
    QTest::newRow("$ZC") << "$ZCSERVER:A" << "Invalid field count for AuthChallenge command.";
    QTest::newRow("$ZR") << "$ZRA:SERVER" << "Invalid field count for AuthResponse command.";
    QTest::newRow("$XX") << "$XXSERVER:A" << "Invalid field count for ChangeServer command.";
    QTest::newRow("$!!") << "$!!SERVER" << "Invalid field count for KillRequest command.";
    QTest::newRow("$ER") << "$ERserver:A:8:p" << "Invalid field count for ProtocolError command.";
    QTest::newRow("$SF") << "$SFSERVER:A" << "Invalid field count for SendFast command.";
    QTest::newRow("$PI") << "$PISERVER:A" << "Invalid field count for Ping command.";
    QTest::newRow("$PO") << "$POA:" << "Invalid field count for Pong command.";
    QTest::newRow("#MU") << "#MUSERVER:A" << "Invalid field count for Mute command.";
}

void tst_SessionPdus::tooFewTokens()
{
    QFETCH(QString, line);
    QFETCH(QString, message);
    // The exception must carry the tokens rejoined with colons and without the prefix, e.g.
    // "SERVER:A:v" for the $DI row.
    const QString raw = cutLine(line).tokens.join(':');
    TARN_EXPECT_FORMAT_ERROR(reserialise(line), message, raw);
}

void tst_SessionPdus::loginPdus()
{
    // Built without a receiver, the PDU keeps an empty to field, yet the writer still emits SERVER
    // in its place.
    const AddPilot pilot("ABC", "100", "secret", NetworkRating(1), ProtocolRevision(9), SimulatorType(1), "Pilot");
    QCOMPARE(pilot.to, QString());
    QCOMPARE(serialize(pilot), QString("#APABC:SERVER:100:secret:1:9:1:Pilot\r\n"));

    const AddPilot parsed = AddPilot::fromTokens(cutLine("#APABC:SERVER:100:secret:1:100:9:Jo").tokens);
    QCOMPARE(parsed.from, QString("ABC"));
    QCOMPARE(parsed.to, QString());
    QCOMPARE(parsed.cid, QString("100"));
    QCOMPARE(parsed.password, QString("secret"));
    QCOMPARE(parsed.rating, NetworkRating(1));
    QCOMPARE(parsed.protocolRevision, ProtocolRevision(100));
    // The 9 in the simulator field is not kept and reads as 0, while revision 100 comes through.
    QCOMPARE(parsed.simulatorType, SimulatorType(0));
    QCOMPARE(parsed.realName, QString("Jo"));

    const AddATC observer("ABC_OBS", "Jo Bloggs", "100", "pw", NetworkRating(1), ProtocolRevision(100));
    QCOMPARE(serialize(observer), QString("#AAABC_OBS:SERVER:Jo Bloggs:100:pw:1:100\r\n"));
    // The receiver X is discarded on parse, as it is for AddPilot.
    const AddATC atc = AddATC::fromTokens(cutLine("#AAABC:X:Name:100:pw:5:101").tokens);
    QCOMPARE(atc.to, QString());
    QCOMPARE(atc.realName, QString("Name"));
    QCOMPARE(atc.rating, NetworkRating(5));
    QCOMPARE(atc.protocolRevision, ProtocolRevision(101));
}

void tst_SessionPdus::clientIdentification()
{
    // Unlike AddPilot, this constructor fills to with SERVER, and the client id 48576 is written
    // as lower-case hex "bdc0" in the third token.
    ClientIdentification id("ABC", 48576, "TarnClient", 1, 0, "100", "uid", QString());
    QCOMPARE(id.to, QString("SERVER"));
    QCOMPARE(id.toTokens().size(), 8);
    QCOMPARE(id.toTokens().at(2), QString("bdc0"));
    QCOMPARE(serialize(id), QString("$IDABC:SERVER:bdc0:TarnClient:1:0:100:uid\r\n"));
    // A non-empty challenge adds a ninth token, while an empty one leaves eight.
    id.initialChallenge = "c";
    QCOMPARE(id.toTokens().size(), 9);

    // Hex is read regardless of case: "BDC0" gives 48576.
    QCOMPARE(ClientIdentification::fromTokens(cutLine("$IDA:B:BDC0:N:1:0:c:u").tokens).clientId, quint16(48576));
    // "1bdc0" is past 16 bits and reads as 0, "x" reads as 0, a negative minor version is kept,
    // and with only eight tokens there is no challenge.
    const ClientIdentification bad = ClientIdentification::fromTokens(cutLine("$IDA:B:1bdc0:N:x:-3:c:u").tokens);
    QCOMPARE(bad.clientId, quint16(0));
    QCOMPARE(bad.majorVersion, 0);
    QCOMPARE(bad.minorVersion, -3);
    QCOMPARE(bad.initialChallenge, QString());
}

void tst_SessionPdus::deletePdus()
{
    // One token is enough for DeletePilot, and the cid and receiver then stay empty.
    const DeletePilot pilot = DeletePilot::fromTokens({"ABC"});
    QCOMPARE(pilot.from, QString("ABC"));
    QCOMPARE(pilot.cid, QString());
    QCOMPARE(pilot.to, QString());
    // With no tokens, the DeletePilot message lacks the command name that DeleteATC's includes.
    TARN_EXPECT_FORMAT_ERROR(DeletePilot::fromTokens({}), "Invalid field count.", "");
    TARN_EXPECT_FORMAT_ERROR(DeleteATC::fromTokens({}), "Invalid field count for DeleteATC command.", "");
    QCOMPARE(serialize(DeletePilot("ABC", "100")), QString("#DPABC:100\r\n"));
    QCOMPARE(serialize(DeleteATC("ABC_OBS", "100")), QString("#DAABC_OBS:100\r\n"));
}

// Rows map the code token to the stored byte and to whether the error is fatal; among these rows
// only 6 and 16 are fatal.
void tst_SessionPdus::protocolError_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("fatal");

    QTest::newRow("6 fatal") << "6" << 6 << true;
    QTest::newRow("8 not fatal") << "8" << 8 << false;
    QTest::newRow("16 fatal") << "16" << 16 << true;
    QTest::newRow("17 not fatal") << "17" << 17 << false;
    QTest::newRow("262 is 6") << "262" << 6 << true;
    // Negative codes wrap into the byte: -250 + 256 = 6.
    QTest::newRow("negative wraps") << "-250" << 6 << true;
    // 4294967302 is 2^32 + 6, but a value past 32 bits reads as 0 rather than wrapping to 6.
    QTest::newRow("beyond 32 bits") << "4294967302" << 0 << false;
    QTest::newRow("letters") << "abc" << 0 << false;
}

void tst_SessionPdus::protocolError()
{
    QFETCH(QString, code);
    // Whatever the code token reads as, the parameter and message tokens must pass through
    // unchanged.
    const ProtocolError error = ProtocolError::fromTokens({"server", "ABC", code, "param", "text"});
    QTEST(int(error.errorCode), "stored");
    QTEST(error.fatal, "fatal");
    QCOMPARE(error.parameter, QString("param"));
    QCOMPARE(error.message, QString("text"));
}

void tst_SessionPdus::flags_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<bool>("fast");

    // Mute takes only the exact token "1", while SendFast is enabled by any token that reads as a
    // non-zero number, such as "5", "01" or "1 ".
    QTest::newRow("1") << "1" << true << true;
    QTest::newRow("0") << "0" << false << false;
    QTest::newRow("5") << "5" << false << true;
    QTest::newRow("01") << "01" << false << true;
    QTest::newRow("1 with a blank") << "1 " << false << true;
    QTest::newRow("word") << "yes" << false << false;
    QTest::newRow("empty") << "" << false << false;
}

void tst_SessionPdus::flags()
{
    QFETCH(QString, token);
    // The same token is the third token of both PDUs, so each row checks the two parsers' readings
    // side by side.
    QTEST(Mute::fromTokens({"SERVER", "ABC", token}).muted, "muted");
    QTEST(SendFast::fromTokens({"SERVER", "ABC", token}).enabled, "fast");
}

void tst_SessionPdus::killRequestReason()
{
    QCOMPARE(KillRequest::fromTokens({"SERVER", "ABC"}).reason, QString());
    // The reason is only the third token, so a reason containing a colon is cut there: "Reason:
    // abuse" yields "Reason".
    QCOMPARE(KillRequest::fromTokens(cutLine("$!!SERVER:ABC:Reason: abuse").tokens).reason, QString("Reason"));
}

void tst_SessionPdus::serialisersWriteOneLine()
{
    // Fields are written as given, in order, and serialize ends the line with "\r\n".
    QCOMPARE(serialize(Pong("ABC", "SERVER", "123")), QString("$POABC:SERVER:123\r\n"));
    QCOMPARE(serialize(AuthResponse("ME", "SERVER", "abc")), QString("$ZRME:SERVER:abc\r\n"));
    // A timestamp echoed from a peer cannot smuggle a second line out.
    QCOMPARE(serialize(Pong("ABC", "EVIL", "1\r\n#TMABC:*:hi")), QString("$POABC:EVIL:1  #TMABC:*:hi\r\n"));
}

// QTEST_GUILESS_MAIN gives the test a QCoreApplication-based main, so the slots run without a GUI.
QTEST_GUILESS_MAIN(tst_SessionPdus)
#include "tst_SessionPdus.moc"
