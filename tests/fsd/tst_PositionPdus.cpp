/*
 * Checks the position PDUs, namely pilot (@), fast pilot (^, #SL, #ST) and ATC (%), by parsing
 * lines split by cutLine and writing them back with serialize. reserialise picks the PDU type from
 * the prefix and returns the written line. Round-trip and too-few-token rows thus share one path
 * from text to tokens to PDU and back to text. Other slots build PDUs directly to check field
 * order, transponder letters, unreadable numbers, the optional nose gear, the three fast kinds,
 * the refusal of non-finite values and the frequency encoding.
 */
#include "fsd/LineGrammar.h"
#include "fsd/PitchBankHeading.h"
#include "fsd/pdu/PDUs.h"

#include "FsdTestLine.h"

#include <QTest>

#include <limits>

using namespace tarn::fsd;
using namespace tarn::fsd::pdu;
using tarn::fsd::test::cutLine;

namespace {

// Any prefix other than "#SL" or "#ST", "^" included, counts as Fast.
FastPilotPositionType kindOf(const QString &prefix)
{
    if (prefix == "#SL")
        return FastPilotPositionType::Slow;
    if (prefix == "#ST")
        return FastPilotPositionType::Stopped;
    return FastPilotPositionType::Fast;
}

// Any prefix other than "@" or "%" is parsed as a fast position.
QString reserialise(const QString &line)
{
    const auto [prefix, tokens] = cutLine(line);
    if (prefix == "@")
        return serialize(PilotPosition::fromTokens(tokens));
    if (prefix == "%")
        return serialize(ATCPosition::fromTokens(tokens));
    return serialize(FastPilotPosition::fromTokens(kindOf(prefix), tokens));
}

} // namespace

class tst_PositionPdus : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void tooFewTokens_data();
    void tooFewTokens();
    void pilotPositionFields();
    void transponderMode_data();
    void transponderMode();
    void pilotPositionBadNumbers();
    void fastPositionOptionalNoseGear_data();
    void fastPositionOptionalNoseGear();
    void fastPositionKinds();
    void nonFiniteFromSimulator_data();
    void nonFiniteFromSimulator();
    void atcFrequencies_data();
    void atcFrequencies();
    void observerReport();
};

void tst_PositionPdus::roundTrip_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("back");

    // An empty back column means the line must come out unchanged, apart from the added "\r\n".
    QTest::newRow("@ airborne") << "@N:DAL123:4512:1:33.942536:-118.408075:35000:452:4232052736:-150" << "";
    QTest::newRow("@ ident on ground") << "@Y:N172SP:1200:1:51.470020:-0.454295:83:0:1026:0" << "";
    QTest::newRow("@ standby") << "@S:ABC:2000:1:1.000000:2.000000:0:0:34816:25" << "";
    // Tokens beyond the ten that a pilot report uses are dropped on writing.
    QTest::newRow("@ extra tokens") << "@S:ABC:2000:1:1.000000:2.000000:0:0:0:0:x:y" << "@S:ABC:2000:1:1.000000:2.000000:0:0:0:0";
    // Numbers are rewritten in fixed form: "0123" becomes 123, and coordinates get six decimals.
    QTest::newRow("@ unpadded numbers") << "@N:ABC:0123:1:51.5:-0.25:100:5:0:0" << "@N:ABC:123:1:51.500000:-0.250000:100:5:0:0";
    QTest::newRow("^") << "^DAL123:33.942536:-118.408075:35012.45:34980.10:4232052736:12.3456:-0.5000:100.0000:0.0010:-0.0020:0.0000:0.00" << "";
    // Fast and slow reports without the nose-gear token gain it as "0.00" when written.
    QTest::newRow("^ without nose gear") << "^ABC:1.000000:2.000000:3.00:4.00:0:1.0000:2.0000:3.0000:4.0000:5.0000:6.0000" << "^ABC:1.000000:2.000000:3.00:4.00:0:1.0000:2.0000:3.0000:4.0000:5.0000:6.0000:0.00";
    QTest::newRow("#SL") << "#SLABC:1.000000:2.000000:3.00:4.00:1026:0.0000:0.0000:0.0000:0.0000:0.0000:0.0000:-12.50" << "";
    QTest::newRow("#ST") << "#STABC:51.470020:-0.454295:83.00:0.00:1026:3.25" << "";
    QTest::newRow("#ST without nose gear") << "#STABC:51.470020:-0.454295:83.00:0.00:1026" << "#STABC:51.470020:-0.454295:83.00:0.00:1026:0.00";
    // Reading adds 100000 to each frequency while writing prints the stored value, so 18700 comes
    // back as 118700.
    QTest::newRow("%") << "%EGLL_TWR:18700:4:50:5:51.47750:-0.46139:0" << "%EGLL_TWR:118700:4:50:5:51.47750:-0.46139:0";
}

void tst_PositionPdus::roundTrip()
{
    QFETCH(QString, line);
    QFETCH(QString, back);
    QCOMPARE(reserialise(line), (back.isEmpty() ? line : back) + "\r\n");
}

void tst_PositionPdus::tooFewTokens_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("message");

    // Each row is one token short of the minimum its parser needs: 10 for @, 12 for ^ and #SL, 6
    // for #ST and 7 for %.
    QTest::newRow("@ 9 tokens") << "@N:ABC:2000:1:1.0:2.0:100:5:0" << "Invalid field count for PilotPosition command.";
    QTest::newRow("^ 11 tokens") << "^ABC:1:2:3:4:0:1:2:3:4:5" << "Invalid field count for FastPilotPosition command.";
    QTest::newRow("#SL 11 tokens") << "#SLABC:1:2:3:4:0:1:2:3:4:5" << "Invalid field count for FastPilotPosition command.";
    QTest::newRow("#ST 5 tokens") << "#STABC:1:2:3:4" << "Invalid field count for FastPilotPosition command.";
    QTest::newRow("% 6 tokens") << "%ABC:18700:4:50:5:51.0" << "Invalid field count for AtcPosition command.";
}

void tst_PositionPdus::tooFewTokens()
{
    QFETCH(QString, line);
    QFETCH(QString, message);
    // The expected raw packet is the tokens without the prefix, joined by ":".
    TARN_EXPECT_FORMAT_ERROR(reserialise(line), message, cutLine(line).tokens.join(':'));
}

void tst_PositionPdus::pilotPositionFields()
{
    // The constructor takes pitch, heading, bank, which differs from the pitch, bank, heading
    // order of packPitchBankHeading.
    const PilotPosition own("ABC", 123, true, false, NetworkRating(1), 51.5, -0.25, 35000, 34850, 450, 5.0, 90.0, -3.0,
                            false);
    QCOMPARE(own.to, QString());
    const QString line = serialize(own);
    // The last token is the pressure altitude minus the altitude: 34850 - 35000 = -150.
    QCOMPARE(line, QString("@N:ABC:123:1:51.500000:-0.250000:35000:450:%1:-150\r\n")
                       .arg(packPitchBankHeading(5.0, -3.0, 90.0, false)));

    const PilotPosition back = PilotPosition::fromTokens(cutLine(line).tokens);
    QCOMPARE(back.from, QString("ABC"));
    QCOMPARE(back.transponderCode, 123);
    QCOMPARE(back.rating, NetworkRating(1));
    QCOMPARE(back.latitude, 51.5);
    QCOMPARE(back.longitude, -0.25);
    QCOMPARE(back.altitude, 35000);
    QCOMPARE(back.pressureAltitude, 34850);
    QCOMPARE(back.groundSpeed, 450);
    QCOMPARE(back.pitch, 5.0);
    QCOMPARE(back.bank, -3.0);
    QCOMPARE(back.heading, 90.0);
    QCOMPARE(back.onGround, false);
}

void tst_PositionPdus::transponderMode_data()
{
    QTest::addColumn<QString>("letter");
    QTest::addColumn<bool>("modeC");
    QTest::addColumn<bool>("ident");
    QTest::addColumn<QString>("written");

    // Y sets both mode C and ident, and N sets mode C only. S and any other letter, lower case
    // included, set neither and write back as S.
    QTest::newRow("Y") << "Y" << true << true << "Y";
    QTest::newRow("N") << "N" << true << false << "N";
    QTest::newRow("S") << "S" << false << false << "S";
    QTest::newRow("lower case") << "n" << false << false << "S";
    QTest::newRow("other") << "X" << false << false << "S";
}

void tst_PositionPdus::transponderMode()
{
    QFETCH(QString, letter);
    const PilotPosition pdu = PilotPosition::fromTokens({letter, "ABC", "2000", "1", "0", "0", "0", "0", "0", "0"});
    QTEST(pdu.modeC, "modeC");
    QTEST(pdu.ident, "ident");
    QTEST(pdu.toTokens().at(0), "written");
    // Ident alone still writes "Y".
    PilotPosition identOnly;
    identOnly.ident = true;
    // Ident alone, with mode C off, still writes "Y".
    QCOMPARE(identOnly.toTokens().at(0), QString("Y"));
}

void tst_PositionPdus::pilotPositionBadNumbers()
{
    // Tokens that fail to parse leave their fields at 0 rather than throwing, as long as the token
    // count is met.
    const PilotPosition pdu = PilotPosition::fromTokens(
        cutLine("@N:ABC:99999999999:x:north:east:2147483647:fast:pbh:1").tokens);
    // 99999999999 is beyond int32, so the transponder reads 0. The altitude 2147483647 plus the
    // difference token 1 gives the pressure altitude that wraps below.
    QCOMPARE(pdu.transponderCode, 0);
    QCOMPARE(pdu.rating, NetworkRating(0));
    QCOMPARE(pdu.latitude, 0.0);
    QCOMPARE(pdu.longitude, 0.0);
    QCOMPARE(pdu.groundSpeed, 0);
    QCOMPARE(pdu.pitch, 0.0);
    QCOMPARE(pdu.bank, 0.0);
    QCOMPARE(pdu.heading, 0.0);
    QCOMPARE(pdu.onGround, false);
    // The pressure difference wraps in 32 bits instead of overflowing.
    QCOMPARE(pdu.pressureAltitude, std::numeric_limits<qint32>::min());
}

void tst_PositionPdus::fastPositionOptionalNoseGear_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<double>("noseGear");
    QTest::addColumn<double>("velocityX");

    // #ST carries the nose gear at token 6, where ^ carries velocityX, and any velocities after it
    // on a #ST line are ignored.
    QTest::newRow("#ST 6") << "#STABC:1:2:3:4:0" << 0.0 << 0.0;
    QTest::newRow("#ST 7") << "#STABC:1:2:3:4:0:7.5" << 7.5 << 0.0;
    QTest::newRow("#ST velocities ignored") << "#STABC:1:2:3:4:0:7.5:1:2:3:4:5:6" << 7.5 << 0.0;
    // For ^, token 6 is velocityX (1.5 here), and the nose gear is the optional 13th token.
    QTest::newRow("^ 12") << "^ABC:1:2:3:4:0:1.5:2:3:4:5:6" << 0.0 << 1.5;
    QTest::newRow("^ 13") << "^ABC:1:2:3:4:0:1.5:2:3:4:5:6:-2.25" << -2.25 << 1.5;
}

void tst_PositionPdus::fastPositionOptionalNoseGear()
{
    QFETCH(QString, line);
    const auto [prefix, tokens] = cutLine(line);
    const FastPilotPosition pdu = FastPilotPosition::fromTokens(kindOf(prefix), tokens);
    QCOMPARE(pdu.kind, kindOf(prefix));
    QCOMPARE(pdu.from, QString("ABC"));
    // Token 4 is the height above ground for every kind.
    QCOMPARE(pdu.altitudeAgl, 4.0);
    QTEST(pdu.noseGearAngle, "noseGear");
    QTEST(pdu.velocityX, "velocityX");
}

void tst_PositionPdus::fastPositionKinds()
{
    // The constructor takes three velocities and three rates before the nose-gear angle. The rate
    // 0.00004 is written with four decimals as 0.0000 in the #SL line.
    FastPilotPosition pdu(FastPilotPositionType::Stopped, "ABC", 51.5, -0.25, 100, 0, 0, 90, 0, true, 1, 2, 3, 4, 5,
                          0.00004, 1);
    // A default-built fast position is a stopped report.
    QCOMPARE(FastPilotPosition().kind, FastPilotPositionType::Stopped);
    QCOMPARE(pdu.to, QString());
    QCOMPARE(fastPositionPrefix(pdu), QString("#ST"));
    // The stopped form writes six fields and the nose gear, leaving out velocities; 1026 is
    // heading 90 on the ground.
    QCOMPARE(serialize(pdu), QString("#STABC:51.500000:-0.250000:100.00:0.00:1026:1.00\r\n"));

    pdu.kind = FastPilotPositionType::Slow;
    QCOMPARE(serialize(pdu),
             QString("#SLABC:51.500000:-0.250000:100.00:0.00:1026:1.0000:2.0000:3.0000:4.0000:5.0000:0.0000:1.00\r\n"));
    pdu.kind = FastPilotPositionType::Fast;
    QCOMPARE(fastPositionPrefix(pdu), QString("^"));
    // The fast form writes all 13 tokens, from sender to nose gear.
    QCOMPARE(pdu.toTokens().size(), 13);
    // A value outside the enum falls back to the "^" prefix.
    pdu.kind = FastPilotPositionType(7);
    QCOMPARE(fastPositionPrefix(pdu), QString("^"));
}

// A number that is not finite has no wire form: the line is not written at
// all, never with 0 (a place, a level, a course) in its place. A stopped
// report does not carry velocities, so whatever they hold does not matter.
void tst_PositionPdus::nonFiniteFromSimulator_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each helper fixes all fields but the ones it takes, so each row varies one value.
    const auto slow = [](double latitude, double longitude, double pitch, double heading, double bank) {
        return serialize(PilotPosition("ABC", 2000, false, false, NetworkRating(1), latitude, longitude, 100, 100, 0,
                                       pitch, heading, bank, false));
    };
    const auto fast = [](FastPilotPositionType kind, double latitude, double altitudeAgl, double velocityY,
                         double noseGear) {
        return serialize(FastPilotPosition(kind, "ABC", latitude, 121.8, 100, altitudeAgl, 0, 90, 0, false, 1.0,
                                           velocityY, 2.0, 0, 0, 0, noseGear));
    };
    const QString none;
    // serialize returns an empty string when a written field is not finite, so the expected column
    // is the empty string none.
    QTest::newRow("@ latitude NaN") << slow(nan, 121.8, 0, 90, 0) << none;
    QTest::newRow("@ longitude +inf") << slow(31.15, inf, 0, 90, 0) << none;
    QTest::newRow("@ both NaN") << slow(nan, nan, 0, 90, 0) << none;
    QTest::newRow("@ heading NaN") << slow(31.15, 121.8, 0, nan, 0) << none;
    QTest::newRow("@ pitch -inf") << slow(31.15, 121.8, -inf, 90, 0) << none;
    QTest::newRow("@ bank +inf") << slow(31.15, 121.8, 0, 90, inf) << none;
    QTest::newRow("^ latitude -inf") << fast(FastPilotPositionType::Fast, -inf, 0, 0, 0) << none;
    QTest::newRow("^ height above ground NaN") << fast(FastPilotPositionType::Fast, 31.15, nan, 0, 0) << none;
    QTest::newRow("#SL velocity +inf") << fast(FastPilotPositionType::Slow, 31.15, 0, inf, 0) << none;
    QTest::newRow("#SL nose gear NaN") << fast(FastPilotPositionType::Slow, 31.15, 0, 0, nan) << none;
    QTest::newRow("#ST latitude NaN") << fast(FastPilotPositionType::Stopped, nan, 0, 0, 0) << none;
    // Velocities of a #ST report are not written, so a NaN there does not stop the line; 1024 is
    // heading 90 off the ground.
    QTest::newRow("#ST velocities not carried") << fast(FastPilotPositionType::Stopped, 31.15, 0, nan, 0)
                                                << QString("#STABC:31.150000:121.800000:100.00:0.00:1024:0.00\r\n");
    QTest::newRow("% latitude NaN") << serialize(ATCPosition("OBS", {99998}, NetworkFacility(0), 40, NetworkRating(1),
                                                             nan, 121.8))
                                    << none;
    QTest::newRow("% longitude -inf") << serialize(ATCPosition("OBS", {99998}, NetworkFacility(0), 40,
                                                               NetworkRating(1), 0.0, -inf))
                                      << none;
}

void tst_PositionPdus::nonFiniteFromSimulator()
{
    QFETCH(QString, line);
    // The data rows already hold the serialised lines, so this slot only compares them.
    QTEST(line, "expected");
}

void tst_PositionPdus::atcFrequencies_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QList<qint32>>("frequencies");

    // Each "&"-separated part reads as 100000 plus its number, so 18700 gives 118700.
    QTest::newRow("two") << "18700&99998" << QList<qint32>{118700, 199998};
    // Empty parts are skipped, and an empty token gives an empty list.
    QTest::newRow("empty part dropped") << "18700&&20500" << QList<qint32>{118700, 120500};
    QTest::newRow("empty") << "" << QList<qint32>{};
    // An unreadable part reads as 0, so it still adds an entry of 100000.
    QTest::newRow("invalid reads 0") << "x&21800" << QList<qint32>{100000, 121800};
    // 2147483647 + 100000 wraps in 32 bits to -2147383649 instead of overflowing.
    QTest::newRow("wraps instead of overflowing") << "2147483647" << QList<qint32>{-2147383649};
}

void tst_PositionPdus::atcFrequencies()
{
    QFETCH(QString, token);
    // Token 1 holds the frequencies; the other six tokens only meet the seven-token minimum.
    QTEST(ATCPosition::fromTokens({"ABC", token, "4", "50", "5", "1", "2"}).frequencies, "frequencies");
}

void tst_PositionPdus::observerReport()
{
    const ATCPosition obs("ABC_OBS", {99998}, NetworkFacility(0), 40, NetworkRating(1), 51.5, -0.25);
    QCOMPARE(obs.to, QString());
    const QString line = serialize(obs);
    // Coordinates get five decimals here, against six in pilot reports, and the line ends with a 0
    // token.
    QCOMPARE(line, QString("%ABC_OBS:99998:0:40:1:51.50000:-0.25000:0\r\n"));
    const ATCPosition back = ATCPosition::fromTokens(cutLine(line).tokens);
    // Reading the written 99998 adds 100000, so the list becomes 199998 rather than the value
    // passed in.
    QCOMPARE(back.frequencies, QList<qint32>{199998});
    QCOMPARE(back.facility, NetworkFacility(0));
    QCOMPARE(back.visibilityRange, 40);
    QCOMPARE(back.rating, NetworkRating(1));
    QCOMPARE(back.latitude, 51.5);
    QCOMPARE(back.longitude, -0.25);
    // An empty frequency list writes an empty second field.
    QCOMPARE(ATCPosition("A", {}, NetworkFacility(6), 0, NetworkRating(5), 0, 0).toTokens().at(1), QString());
}

QTEST_GUILESS_MAIN(tst_PositionPdus)
#include "tst_PositionPdus.moc"
