/*
 * Tests the "#TM" family: classifyTextMessage sorts a line's tokens into text, broadcast, wallop
 * or radio, and the matching PDU parses them and writes them back. Rows show how receivers are
 * normalised and that message text keeps its colons. They also show how radio frequencies are
 * offset by 100000 and wrap as 32-bit numbers, and that serialising never breaks the line.
 */
#include "fsd/LineGrammar.h"
#include "fsd/TextMessageClassifier.h"
#include "fsd/pdu/PDUs.h"

#include "FsdTestLine.h"

#include <QTest>

using namespace tarn::fsd;
using namespace tarn::fsd::pdu;
using tarn::fsd::test::cutLine;

namespace {

// Classifies a "#TM" line as the client does and writes the PDU back.
QString reserialise(const QString &line)
{
    const QStringList tokens = cutLine(line).tokens;
    switch (classifyTextMessage(tokens)) {
    case TextMessageKind::Broadcast:
        // BroadcastMessage is written through buildLine with the "#TM" prefix given here, while
        // the other kinds go through serialize.
        return grammar::buildLine(u"#TM", BroadcastMessage::fromTokens(tokens).toTokens());
    case TextMessageKind::Wallop:
        return serialize(Wallop::fromTokens(tokens));
    case TextMessageKind::Radio:
        return serialize(RadioMessage::fromTokens(tokens));
    case TextMessageKind::Text:
        return serialize(TextMessage::fromTokens(tokens));
    }
    // Reached only for a value outside the four kinds, and the empty string then fails the
    // comparison.
    return QString();
}

} // namespace

class tst_TextMessagePdus : public QObject
{
    Q_OBJECT

private slots:
    void classifyAndRoundTrip_data();
    void classifyAndRoundTrip();
    void tooFewTokens_data();
    void tooFewTokens();
    void messageFields();
    void radioFrequencies_data();
    void radioFrequencies();
    void radioSerialise();
    void textCommand();
};

// The kind column holds the enum as int so QTEST can compare it.
void tst_TextMessagePdus::classifyAndRoundTrip_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("back");

    const int broadcast = int(TextMessageKind::Broadcast);
    const int wallop = int(TextMessageKind::Wallop);
    const int radio = int(TextMessageKind::Radio);
    const int text = int(TextMessageKind::Text);
    // Colons after the receiver belong to the message: everything from the third token on is
    // rejoined.
    QTest::newRow("server greeting") << "#TMserver:ABC123:Welcome to the network: be nice" << text << "";
    QTest::newRow("server time") << "#TMserver:ABC123:Server time is 12:00:00 UTC" << text << "";
    QTest::newRow("private") << "#TMDEF:ABC:hello::world:" << text << "";
    QTest::newRow("empty message") << "#TMABC:DEF:" << text << "";
    // Only an upper-case letter after the star makes a broadcast or wallop, so "*a" stays a
    // private text.
    QTest::newRow("lower-case star is text") << "#TMABC:*a:hello" << text << "";
    QTest::newRow("broadcast *") << "#TMSUP:*:Network maintenance at 23:00z" << broadcast << "";
    // "*A" and "*P" both classify as broadcasts and are written back with the plain "*" receiver.
    QTest::newRow("broadcast *A") << "#TMABC:*A:hello" << broadcast << "#TMABC:*:hello";
    QTest::newRow("broadcast *P") << "#TMABC:*P:hello" << broadcast << "#TMABC:*:hello";
    QTest::newRow("wallop") << "#TMABC:*S:a:b" << wallop << "";
    QTest::newRow("radio") << "#TMABC:@18950&@27000:hi" << radio << "";
    QTest::newRow("radio colons") << "#TMABC:@22800:cleared ILS 27L, QNH 1013: report established" << radio << "";
    // An empty frequency part reads as 100000 and is written back as "@0".
    QTest::newRow("radio empty part") << "#TMABC:@18950&&@27000:hi" << radio << "#TMABC:@18950&@0&@27000:hi";
}

void tst_TextMessagePdus::classifyAndRoundTrip()
{
    QFETCH(QString, line);
    QFETCH(QString, back);
    QTEST(int(classifyTextMessage(cutLine(line).tokens)), "kind");
    QCOMPARE(reserialise(line), (back.isEmpty() ? line : back) + "\r\n");
}

void tst_TextMessagePdus::tooFewTokens_data()
{
    // "which" picks the parser in the switch below, and each must refuse a line with no message
    // token.
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("message");

    QTest::newRow("classifier") << 0 << "Invalid field count.";
    QTest::newRow("text") << 1 << "Invalid field count for TextMessage command.";
    // RadioMessage's wording ends in "message." rather than "command.", and the test pins it as it
    // is.
    QTest::newRow("radio") << 2 << "Invalid field count for RadioMessage message.";
    QTest::newRow("broadcast") << 3 << "Invalid field count for BroadcastMessage command.";
    QTest::newRow("wallop") << 4 << "Invalid field count for Wallop command.";
}

void tst_TextMessagePdus::tooFewTokens()
{
    QFETCH(int, which);
    QFETCH(QString, message);
    // Only the sender and receiver tokens are present.
    const QStringList tokens = cutLine("#TMABC:SERVER").tokens;
    switch (which) {
    case 0:
        TARN_EXPECT_FORMAT_ERROR(classifyTextMessage(tokens), message, "ABC:SERVER");
        break;
    case 1:
        TARN_EXPECT_FORMAT_ERROR(TextMessage::fromTokens(tokens), message, "ABC:SERVER");
        break;
    case 2:
        TARN_EXPECT_FORMAT_ERROR(RadioMessage::fromTokens(tokens), message, "ABC:SERVER");
        break;
    case 3:
        TARN_EXPECT_FORMAT_ERROR(BroadcastMessage::fromTokens(tokens), message, "ABC:SERVER");
        break;
    case 4:
        TARN_EXPECT_FORMAT_ERROR(Wallop::fromTokens(tokens), message, "ABC:SERVER");
        break;
    }
}

void tst_TextMessagePdus::messageFields()
{
    const TextMessage text = TextMessage::fromTokens(cutLine("#TMABC:DEF:hello:world").tokens);
    QCOMPARE(text.from, QString("ABC"));
    QCOMPARE(text.to, QString("DEF"));
    // The message is every token after the receiver, rejoined with colons.
    QCOMPARE(text.message, QString("hello:world"));

    const BroadcastMessage broadcast = BroadcastMessage::fromTokens(cutLine("#TMABC:*P:a:b").tokens);
    // The receiver is normalised to "*" on parse, and the constructor sets "*" too.
    QCOMPARE(broadcast.to, QString("*"));
    QCOMPARE(broadcast.message, QString("a:b"));
    QCOMPARE(BroadcastMessage("A", "m").to, QString("*"));

    const Wallop wallop("ABC", "need help: stuck");
    QCOMPARE(wallop.to, QString("*S"));
    QCOMPARE(serialize(wallop), QString("#TMABC:*S:need help: stuck\r\n"));
    QCOMPARE(Wallop::fromTokens(cutLine(serialize(wallop)).tokens).message, wallop.message);

    // Text typed by the user comes back exactly, colons and all.
    const TextMessage typed("ABC", "DEF", "a::b: c:");
    // Doubled and trailing colons survive a serialise and a parse.
    QCOMPARE(TextMessage::fromTokens(cutLine(serialize(typed)).tokens).message, typed.message);
    // ...but never ends the line early.
    QCOMPARE(serialize(TextMessage("ABC", "DEF", "hi\r\n$!!SERVER:DEF")), QString("#TMABC:DEF:hi  $!!SERVER:DEF\r\n"));
}

void tst_TextMessagePdus::radioFrequencies_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QList<qint32>>("frequencies");

    // Each part loses its first character, and the rest is read as a number plus 100000: "@94386"
    // gives 194386.
    QTest::newRow("one") << "@94386" << QList<qint32>{194386};
    QTest::newRow("two") << "@18950&@27000" << QList<qint32>{118950, 127000};
    QTest::newRow("empty part") << "@18950&&@27000" << QList<qint32>{118950, 100000, 127000};
    // An empty or non-numeric part reads as 0, which becomes 100000.
    QTest::newRow("bare @") << "@" << QList<qint32>{100000};
    QTest::newRow("invalid") << "@abc" << QList<qint32>{100000};
    QTest::newRow("first character dropped whatever it is") << "@18950&X27000" << QList<qint32>{118950, 127000};
    // 4294967295 wraps to -1 in 32 bits, and -1 + 100000 gives 99999.
    QTest::newRow("wraps instead of overflowing") << "@4294967295" << QList<qint32>{99999};
}

void tst_TextMessagePdus::radioFrequencies()
{
    QFETCH(QString, token);
    const RadioMessage pdu = RadioMessage::fromTokens({"ABC", token, "hi"});
    QTEST(pdu.frequencies, "frequencies");
    // A radio message keeps no receiver, because the frequency token is not copied into to.
    QCOMPARE(pdu.to, QString());
    QCOMPARE(pdu.message, QString("hi"));
}

void tst_TextMessagePdus::radioSerialise()
{
    // Writing subtracts 100000 from each frequency and joins the parts with "&".
    QCOMPARE(serialize(RadioMessage("ABC", {118950, 127000}, "hi")), QString("#TMABC:@18950&@27000:hi\r\n"));
    // No frequencies give an empty second token.
    QCOMPARE(RadioMessage("ABC", {}, "hi").toTokens(), (QStringList{"ABC", "", "hi"}));
    // Below 100000 wraps around as an unsigned number.
    QCOMPARE(RadioMessage("ABC", {50000}, "hi").toTokens().at(1), QString("@4294917296"));
}

void tst_TextMessagePdus::textCommand()
{
    const TextCommand command("ABC", "SERVER", "FP", {"DEF", "GET"});
    // The text and then each argument follow the sender and receiver as separate tokens.
    QCOMPARE(command.toTokens(), (QStringList{"ABC", "SERVER", "FP", "DEF", "GET"}));
    QCOMPARE(grammar::buildLine(u"#TM", command.toTokens()), QString("#TMABC:SERVER:FP:DEF:GET\r\n"));
    const TextCommand back = TextCommand::fromTokens(command.toTokens());
    // On parse the third token becomes text and every later token an argument.
    QCOMPARE(back.text, QString("FP"));
    QCOMPARE(back.args, (QStringList{"DEF", "GET"}));
}

QTEST_GUILESS_MAIN(tst_TextMessagePdus)
#include "tst_TextMessagePdus.moc"
