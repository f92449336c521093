/*
 * Exercises the FSD line grammar with Qt Test: enum-to-text conversions, the packed
 * pitch/bank/heading word, the number readers and writers, line building and token joining, the
 * format exception and the meta type names of the PDU types. Each private slot is one test
 * function, run by QTEST_GUILESS_MAIN in declaration order. Each *_data slot fills a table whose
 * rows its partner slot reads through QFETCH and QTEST. The slots share no state.
 */
#include "fsd/Enums.h"
#include "fsd/LineGrammar.h"
#include "fsd/PitchBankHeading.h"
#include "fsd/exception/PDUFormatException.h"
#include "fsd/pdu/PDUs.h"

#include "FsdTestLine.h"

#include <QTest>

#include <limits>
#include <memory>

using namespace tarn::fsd;

class tst_FsdGrammar : public QObject
{
    Q_OBJECT

private slots:
    void ratingConversions();
    void queryTypeConversions();
    void otherEnumerations();
    void pbhPack_data();
    void pbhPack();
    void pbhNonFiniteIsDefined();
    void numberReaders_data();
    void numberReaders();
    void numberWriters();
    void buildLineKeepsOneLine();
    void joinFrom();
    void exceptionCloneAndRaise();
    void metaTypeNames();
};

void tst_FsdGrammar::ratingConversions()
{
    // Out-of-range ratings write "0" rather than their raw value: -1 and 12 are accepted, while 13
    // and -2 both come out as "0".
    QCOMPARE(networkRatingToString(NetworkRating(-1)), QString("-1"));
    QCOMPARE(networkRatingToString(NetworkRating(12)), QString("12"));
    QCOMPARE(networkRatingToString(NetworkRating(13)), QString("0"));
    QCOMPARE(networkRatingToString(NetworkRating(-2)), QString("0"));
    QCOMPARE(networkRatingFromString("-1"), NetworkRating(-1));
    QCOMPARE(networkRatingFromString("12"), NetworkRating(12));
    // Parsing is strict. A blank, a leading zero or letters give rating 0 instead of a partial
    // read, so "01" is not 1.
    for (const char *text : {"13", "ab", "", " 1", "01"})
        QCOMPARE(networkRatingFromString(QString(text)), NetworkRating(0));
}

void tst_FsdGrammar::queryTypeConversions()
{
    // Every value from 0 to 28 must survive the trip to text and back; 29 is outside the table and
    // writes an empty string.
    for (int value = 0; value <= 28; ++value) {
        const auto type = ClientQueryType(value);
        QCOMPARE(clientQueryTypeFromString(clientQueryTypeToString(type)), type);
    }
    QCOMPARE(clientQueryTypeFromString("ACC"), ClientQueryType(24));
    QCOMPARE(clientQueryTypeFromString("C?"), ClientQueryType(3));
    // Matching is case sensitive, and unknown names such as SIMTIME read as type 0.
    QCOMPARE(clientQueryTypeFromString("acc"), ClientQueryType(0));
    QCOMPARE(clientQueryTypeFromString("SIMTIME"), ClientQueryType(0));
    QCOMPARE(clientQueryTypeToString(ClientQueryType(29)), QString());
    QCOMPARE(clientQueryTypeToString(ClientQueryType(28)), QString("GD"));
}

void tst_FsdGrammar::otherEnumerations()
{
    // Each enum accepts only its own values: simulator 5 and facility 6 are accepted, and protocol
    // revision 100 and 101 are accepted while 11 is not. Any rejected text or value maps to 0 or
    // "0".
    QCOMPARE(simulatorTypeFromString("5"), SimulatorType(5));
    QCOMPARE(simulatorTypeFromString("6"), SimulatorType(0));
    QCOMPARE(simulatorTypeFromString("a"), SimulatorType(0));
    QCOMPARE(simulatorTypeToString(SimulatorType(6)), QString("0"));
    QCOMPARE(protocolRevisionToString(ProtocolRevision(11)), QString("0"));
    QCOMPARE(protocolRevisionToString(ProtocolRevision(100)), QString("100"));
    QCOMPARE(protocolRevisionFromString("101"), ProtocolRevision(101));
    QCOMPARE(protocolRevisionFromString("11"), ProtocolRevision(0));
    QCOMPARE(facilityFromString("6"), NetworkFacility(6));
    QCOMPARE(facilityFromString("7"), NetworkFacility(0));
    QCOMPARE(facilityToString(NetworkFacility(7)), QString("0"));
    // Flight rules are case-sensitive letters: "V" is value 2, lower case and empty text read as
    // 0, and value 5 has no letter.
    QCOMPARE(flightRulesFromString("V"), FlightRules(2));
    QCOMPARE(flightRulesFromString("v"), FlightRules(0));
    QCOMPARE(flightRulesFromString(""), FlightRules(0));
    QCOMPARE(flightRulesToString(FlightRules(4)), QString("S"));
    QCOMPARE(flightRulesToString(FlightRules(5)), QString());
}

void tst_FsdGrammar::pbhPack_data()
{
    QTest::addColumn<double>("pitch");
    QTest::addColumn<double>("bank");
    QTest::addColumn<double>("heading");
    QTest::addColumn<bool>("onGround");
    QTest::addColumn<quint32>("word");
    QTest::addColumn<double>("pitchBack");
    QTest::addColumn<double>("bankBack");
    QTest::addColumn<double>("headingBack");

    // Heading is stored in 1024 steps above two low bits. 90 degrees is 256 steps, 256 << 2 =
    // 1024, and on-ground adds 2, giving 1026; likewise 180 gives 512 << 2 = 2048 in the bank row.
    QTest::newRow("heading 90 on ground") << 0.0 << 0.0 << 90.0 << true << 1026u << 0.0 << 0.0 << 90.0;
    QTest::newRow("pitch 5") << 5.0 << 0.0 << 0.0 << false << 4232052736u << 5.0 << 0.0 << 0.0;
    QTest::newRow("bank -3 heading 180") << 0.0 << -3.0 << 180.0 << false << 34816u << 0.0 << -3.0 << 180.0;
    QTest::newRow("heading 360 is 0") << 0.0 << 0.0 << 360.0 << false << 0u << 0.0 << 0.0 << 0.0;
    // 359.9 / 360 * 1024 = 1023.7, cut to 1023, so the word is 1023 << 2 = 4092. It reads back as
    // 1023 * 360 / 1024 = 359.6484375, so the round trip loses precision.
    QTest::newRow("heading 359.9") << 0.0 << 0.0 << 359.9 << false << 4092u << 0.0 << 0.0 << 359.6484375;
    // Pitch sits above bit 22 with its sign reversed: 2.5 becomes -8 units and reads back as 2.0,
    // not 2.5.
    QTest::newRow("pitch 2.5 is -8 units") << 2.5 << 0.0 << 0.0 << false << (1016u << 22) << 2.0 << 0.0 << 0.0;
    // -90 wraps to 768 steps, which unpacks as 270 degrees.
    QTest::newRow("negative heading wraps") << 0.0 << 0.0 << -90.0 << false << (768u << 2) << 0.0 << 0.0 << 270.0;
    QTest::newRow("heading truncates toward zero") << 0.0 << 0.0 << -0.1 << false << 0u << 0.0 << 0.0 << 0.0;
}

void tst_FsdGrammar::pbhPack()
{
    QFETCH(double, pitch);
    QFETCH(double, bank);
    QFETCH(double, heading);
    QFETCH(bool, onGround);
    QFETCH(quint32, word);

    // The packed word must match exactly, while unpacking yields the stepped angles from the table
    // rather than the inputs, plus the same on-ground flag.
    QCOMPARE(packPitchBankHeading(pitch, bank, heading, onGround), word);
    const PitchBankHeading back = unpackPitchBankHeading(word);
    QTEST(back.pitch, "pitchBack");
    QTEST(back.bank, "bankBack");
    QTEST(back.heading, "headingBack");
    QCOMPARE(back.onGround, onGround);
}

void tst_FsdGrammar::pbhNonFiniteIsDefined()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN in every field packs to 0, a fixed word instead of an undefined float-to-integer
    // conversion.
    QCOMPARE(packPitchBankHeading(nan, nan, nan, false), 0u);
    // Clamped before the integer conversion: the 10-bit fields of the clamped
    // values, never an undefined conversion.
    QCOMPARE(packPitchBankHeading(inf, 0, 0, false), 0u);  // floor(-inf) clamps to INT32_MIN, low bits 0
    QCOMPARE(packPitchBankHeading(0, 0, inf, false), 4092u); // clamps to INT64_MAX, low bits 0x3FF
    // Values far outside any range clamp to the same word as the matching infinities.
    QCOMPARE(packPitchBankHeading(-1e300, 1e300, -1e300, true), packPitchBankHeading(-inf, inf, -inf, true));
}

void tst_FsdGrammar::numberReaders_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<qint32>("asInt");
    QTest::addColumn<quint32>("asUInt");
    QTest::addColumn<quint16>("asHex16");
    QTest::addColumn<double>("asDouble");

    // Every token goes through all four readers, and 0 in a column means that reader refuses it.
    // For example, "-150" is no unsigned value and "bdc0" is valid only as hex.
    QTest::newRow("zero") << "0" << 0 << 0u << quint16(0) << 0.0;
    QTest::newRow("negative") << "-150" << -150 << 0u << quint16(0) << -150.0;
    QTest::newRow("hex digits") << "bdc0" << 0 << 0u << quint16(48576) << 0.0;
    QTest::newRow("upper hex") << "BDC0" << 0 << 0u << quint16(48576) << 0.0;
    // readHex16 takes at most four hex digits; a fifth makes the token invalid rather than
    // truncated.
    QTest::newRow("hex too wide") << "1bdc0" << 0 << 0u << quint16(0) << 0.0;
    QTest::newRow("int32 max") << "2147483647" << 2147483647 << 2147483647u << quint16(0) << 2147483647.0;
    // "2147483648" is past int32, so readInt refuses it while readUInt accepts it.
    QTest::newRow("beyond int32") << "2147483648" << 0 << 2147483648u << quint16(0) << 2147483648.0;
    QTest::newRow("int32 min") << "-2147483648" << qint32(-2147483647 - 1) << 0u << quint16(0) << -2147483648.0;
    QTest::newRow("below int32") << "-2147483649" << 0 << 0u << quint16(0) << -2147483649.0;
    QTest::newRow("leading zeros") << "0070" << 70 << 70u << quint16(0x70) << 70.0;
    QTest::newRow("plus and blanks as Qt reads them") << " +7 " << 7 << 7u << quint16(7) << 7.0;
    QTest::newRow("beyond uint32") << "4294967296" << 0 << 0u << quint16(0) << 4294967296.0;
    QTest::newRow("fraction") << "51.5" << 0 << 0u << quint16(0) << 51.5;
    QTest::newRow("letters") << "abc" << 0 << 0u << quint16(0xabc) << 0.0;
    QTest::newRow("empty") << "" << 0 << 0u << quint16(0) << 0.0;
    // readDouble refuses NaN, infinities, a comma separator and values beyond double range, so
    // only finite numbers reach a PDU.
    QTest::newRow("nan") << "nan" << 0 << 0u << quint16(0) << 0.0;
    QTest::newRow("inf") << "-inf" << 0 << 0u << quint16(0) << 0.0;
    QTest::newRow("blanks and plus as Qt reads them") << " +2.5 " << 0 << 0u << quint16(0) << 2.5;
    QTest::newRow("comma") << "1,5" << 0 << 0u << quint16(0) << 0.0;
    // One token can be valid for several readers with different meanings: "1e3" is 0x1e3 as hex
    // and 1000 as a double.
    QTest::newRow("exponent") << "1e3" << 0 << 0u << quint16(0x1e3) << 1000.0;
    QTest::newRow("overflowing double") << "1e400" << 0 << 0u << quint16(0) << 0.0;
}

void tst_FsdGrammar::numberReaders()
{
    QFETCH(QString, token);
    QTEST(grammar::readInt(token), "asInt");
    QTEST(grammar::readUInt(token), "asUInt");
    QTEST(grammar::readHex16(token), "asHex16");
    QTEST(grammar::readDouble(token), "asDouble");
}

void tst_FsdGrammar::numberWriters()
{
    // The writers cover the full range: INT32_MIN and UINT32_MAX print all their digits.
    QCOMPARE(grammar::writeInt(-2147483647 - 1), QString("-2147483648"));
    QCOMPARE(grammar::writeUInt(4294967295u), QString("4294967295"));
    QCOMPARE(grammar::writeHex16(48576), QString("bdc0"));
    QCOMPARE(grammar::writeFixed(51.5, 6), QString("51.500000"));
    QCOMPARE(grammar::writeFixed(-0.25, 5), QString("-0.25000"));
    // writeFixed rounds to the given number of decimals, so 0.00004 at four places is "0.0000".
    QCOMPARE(grammar::writeFixed(0.00004, 4), QString("0.0000"));
    // No wire form, and never a number: the serialisers write no line with one.
    QCOMPARE(grammar::writeFixed(std::numeric_limits<double>::quiet_NaN(), 2), QString("nan"));
    QCOMPARE(grammar::writeFixed(-std::numeric_limits<double>::infinity(), 2), QString("-inf"));
    // wrappingAdd and wrappingSub wrap in two's complement instead of reaching signed overflow.
    QCOMPARE(grammar::wrappingAdd(std::numeric_limits<qint32>::max(), 1), std::numeric_limits<qint32>::min());
    QCOMPARE(grammar::wrappingSub(std::numeric_limits<qint32>::min(), 1), std::numeric_limits<qint32>::max());
}

void tst_FsdGrammar::buildLineKeepsOneLine()
{
    // A ":" inside a field would shift every later field: only the last (free text) keeps it.
    const QStringList tokens{"ABC", "", "a:b", QString("x\r\n#TMEVIL:*:hi") + QChar(0) + "y"};
    // Every field has CR, LF and NUL turned into spaces, so its text cannot start a second line.
    // The result is the prefix, then the fields joined by ":", ended by "\r\n".
    QCOMPARE(grammar::buildLine(u"#TM", tokens), QString("#TMABC::a b:x  #TMEVIL:*:hi y\r\n"));
    // ":a:" is not the last field, so its colons become spaces; "::" is last and keeps them.
    QCOMPARE(grammar::buildLine(u"#TM", {":a:", "::"}), QString("#TM a :::\r\n"));
    // With no fields, the line is just the prefix and the line end, with no trailing ":".
    QCOMPARE(grammar::buildLine(u"$PI", {}), QString("$PI\r\n"));
}

void tst_FsdGrammar::joinFrom()
{
    const QStringList tokens{"A", "B", "c", "", "d", ""};
    // joinFrom joins with ":" from the given index to the end and keeps empty tokens, which
    // rebuilds free text that the split cut at colons.
    QCOMPARE(grammar::joinFrom(tokens, 2), QString("c::d:"));
    // Index 5 is the last token, which is empty, and index 6 is past the end; both give an empty
    // string.
    QCOMPARE(grammar::joinFrom(tokens, 5), QString());
    QCOMPARE(grammar::joinFrom(tokens, 6), QString());
    QCOMPARE(grammar::joinFrom({"A", "B", "only"}, 2), QString("only"));
}

void tst_FsdGrammar::exceptionCloneAndRaise()
{
    using tarn::fsd::exception::PDUFormatException;
    std::unique_ptr<PDUFormatException> copy;
    {
        const PDUFormatException original("Invalid field count for Ping command.", "A:B");
        // clone gives a separate heap object owned by the unique_ptr, which must still hold its
        // message after the original leaves scope at the brace.
        copy.reset(original.clone());
    }
    QCOMPARE(copy->message(), QString("Invalid field count for Ping command."));
    QCOMPARE(copy->rawPacket(), QString("A:B"));

    // raise throws the clone as a format error with the same message and raw packet.
    TARN_EXPECT_FORMAT_ERROR(copy->raise(), "Invalid field count for Ping command.", "A:B");
    // With fewer tokens than required, requireTokens throws with the given message and the tokens
    // joined by ":" as the raw packet, the empty token included.
    TARN_EXPECT_FORMAT_ERROR(grammar::requireTokens({"A", "", "B"}, 4, "m"), "m", "A::B");
    grammar::requireTokens({"A", "", "B"}, 3, "m"); // enough: no throw
}

void tst_FsdGrammar::metaTypeNames()
{
    // The client's signals carry these by value, under their qualified names.
    using namespace tarn::fsd::pdu;
    // The lambda template expands its type pack into one QMetaType name per PDU type, in the
    // listed order.
    const auto names = []<typename... T>() { return QStringList{QString(QMetaType::fromType<T>().name())...}; }
        .template operator()<ServerIdentification, ClientIdentification, PilotPosition, FastPilotPosition, ATCPosition,
                             AddATC, DeleteATC, AddPilot, DeletePilot, BroadcastMessage, Wallop, RadioMessage,
                             TextMessage, MetarResponse, PlaneInfoRequest, PlaneInfoResponse, FlightPlan, Ping, Pong,
                             ClientQuery, ClientQueryResponse, KillRequest, ProtocolError, SendFast, Mute>();
    // There are 25 names, one per listed type; a missing type would shift the index checked below.
    QCOMPARE(names.size(), 25);
    for (const QString &name : names)
        QVERIFY2(name.startsWith("tarn::fsd::pdu::"), qPrintable(name));
    QCOMPARE(names.at(2), QString("tarn::fsd::pdu::PilotPosition"));
    // A Ping stored in a QVariant and read back must keep its third constructor argument as the
    // timestamp.
    const QVariant value = QVariant::fromValue(Ping("A", "B", "1"));
    QCOMPARE(value.value<Ping>().timestamp, QString("1"));
}

QTEST_GUILESS_MAIN(tst_FsdGrammar)
#include "tst_FsdGrammar.moc"
