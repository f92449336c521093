/*
 * Tests the voice wire formats: the binary voice datagram encoder and decoder, control message
 * type names, control message JSON serialisation and parsing, and the newline framer for the
 * control stream. Every datagram case goes through the same two helpers: fromHex turns spaced hex
 * text into a byte vector, and decode runs decodeVoicePacket over it. The limit, validity,
 * serialise and parse checks are data-driven, with each _data slot filling the rows its matching
 * test slot fetches. The framing test pushes bytes through writePointer and commit exactly as a
 * reader would, and collects each completed line through a callback.
 */
#include "peers/VoicePrinters.h"
#include "voice/ControlLineFramer.h"
#include "voice/ControlMessage.h"
#include "voice/VoicePacket.h"

#include <QTest>

#include <cstring>
#include <limits>
#include <stdexcept>

using namespace tarn::voice;

using Bytes = std::vector<std::uint8_t>;

// Registers Bytes as a metatype so it can be used as a QTest data column in decodeValidity_data.
Q_DECLARE_METATYPE(Bytes)

namespace {

Bytes fromHex(const char *hex)
{
    // QByteArray::fromHex skips characters that are not hex digits, so the spaces in the golden
    // strings only group the fields for reading.
    const QByteArray raw = QByteArray::fromHex(hex);
    return Bytes(raw.begin(), raw.end());
}

std::optional<VoicePacket> decode(const Bytes &bytes)
{
    return decodeVoicePacket(bytes.data(), bytes.size());
}

} // namespace

class TestVoiceWire : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void goldenDatagrams()
    {
        // The datagram layout these bytes show: a 4-byte little-endian first field, 1 transmitter
        // byte, a 4-byte little-endian frequency, 1 callsign length byte, the callsign, the
        // payload, then the 0x0a end mark. For example, 1234567 is 0x0012D687, giving 87 d6 12 00,
        // and 122800 is 0x0001DFB0, giving b0 df 01 00.
        QCOMPARE(encodeVoicePacket(1234567, 0, 0, "", {}), fromHex("87d61200 00 00000000 00 0a"));
        QCOMPARE(encodeVoicePacket(1, 1, 122800, "AB", {0xde, 0xad, 0x01}),
                 fromHex("01000000 01 b0df0100 02 4142 dead01 0a"));
    }

    void encodeLimits_data()
    {
        QTest::addColumn<int>("callsignLength");
        QTest::addColumn<int>("frequency");
        QTest::addColumn<int>("transmitter");
        QTest::addColumn<QString>("error");
        // Callsign length 254, frequency 199999 and transmitter 254 are the largest values
        // accepted, and a negative frequency is accepted too. When several values are out of
        // range, the last two rows show that the callsign is reported before the frequency, and
        // the frequency before the transmitter.
        QTest::newRow("all at the limit") << 254 << 199999 << 254 << QString();
        QTest::newRow("negative frequency") << 0 << -5 << 0 << QString();
        QTest::newRow("callsign 255") << 255 << 0 << 0 << "Callsign too long";
        QTest::newRow("frequency 200000") << 0 << 200000 << 0 << "Frequency too large";
        QTest::newRow("transmitter 255") << 0 << 0 << 255 << "Transmitter ID too large";
        QTest::newRow("negative transmitter") << 0 << 0 << -1 << "Transmitter ID too large";
        QTest::newRow("callsign reported first") << 255 << 200000 << 255 << "Callsign too long";
        QTest::newRow("then frequency") << 0 << 200000 << 255 << "Frequency too large";
    }

    void encodeLimits()
    {
        QFETCH(int, callsignLength);
        QFETCH(int, frequency);
        QFETCH(int, transmitter);
        QFETCH(QString, error);
        const std::string callsign(std::size_t(callsignLength), 'C');
        const Bytes payload{1, 2};
        try {
            // The first field is passed as -2 and read back as 0xfffffffe, so it wraps to unsigned
            // 32 bits. Each accepted row must also decode back to exactly the same fields.
            const Bytes bytes = encodeVoicePacket(-2, transmitter, frequency, callsign, payload);
            // This point is reached only when nothing was thrown, so a row that expects an error
            // fails here.
            QVERIFY2(error.isEmpty(), "expected a failure");
            const auto packet = decode(bytes);
            QVERIFY(packet);
            QCOMPARE(*packet, (VoicePacket{0xfffffffeu, transmitter, frequency, callsign, payload}));
        } catch (const std::invalid_argument &e) {
            QCOMPARE(QString::fromUtf8(e.what()), error);
        }
    }

    void decodeValidity_data()
    {
        QTest::addColumn<Bytes>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("payloadSize");
        // A valid datagram is at least 11 + n bytes, where n is the callsign length byte. Ten
        // bytes are too short even when the last one is 0x0a. A callsign running into the end mark
        // is rejected, and the "exactly 11 + n" row is 4+1+4+1+2+1 = 13 bytes.
        QTest::newRow("empty") << Bytes{} << false << 0;
        QTest::newRow("10 bytes ending in end mark") << fromHex("01000000 00 00000000 0a") << false << 0;
        QTest::newRow("no end mark") << fromHex("01000000 00 00000000 00 00") << false << 0;
        QTest::newRow("callsign past the end mark") << fromHex("01000000 00 00000000 02 41 0a") << false << 0;
        QTest::newRow("exactly 11 + n") << fromHex("01000000 00 00000000 02 4142 0a") << true << 0;
        // Only the final byte has to be the end mark: with a callsign length of 0, the bytes 0a 0a
        // 0a decode as a 2-byte payload plus the mark.
        QTest::newRow("payload holding end marks") << fromHex("01000000 00 00000000 00 0a0a 0a") << true << 2;
        QTest::newRow("length byte 255") << fromHex("01000000 00 00000000 ff 0a") << false << 0;
    }

    void decodeValidity()
    {
        QFETCH(Bytes, bytes);
        QFETCH(bool, valid);
        QFETCH(int, payloadSize);
        const auto packet = decode(bytes);
        QCOMPARE(packet.has_value(), valid);
        if (packet)
            QCOMPARE(int(packet->payload.size()), payloadSize);
    }

    void typeNames()
    {
        // The names are listed in enum order 0 to 7, so index i is both the name and the
        // ControlMessageType value.
        const char *names[] = {"channel", "ping", "pong", "error", "text_receive", "voice_receive", "message",
                               "disconnect"};
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(controlMessageTypeFromName(names[i]), ControlMessageType(i));
            QCOMPARE(controlMessageTypeName(ControlMessage{ControlMessageType(i), 0, {}, 0, {}}), names[i]);
        }
        // Name lookup is exact: no case folding and no trimming. An unknown name, or an
        // out-of-range enum value such as 200, falls back to Disconnect and "disconnect".
        for (const char *unknown : {"", "Ping", "ping ", "bogus"})
            QCOMPARE(controlMessageTypeFromName(unknown), ControlMessageType::Disconnect);
        QCOMPARE(controlMessageTypeName(ControlMessage{ControlMessageType(200), 0, {}, 0, {}}), "disconnect");
    }

    void serialise_data()
    {
        QTest::addColumn<QByteArray>("callsign");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("expected");
        // The expected output is compact JSON with the keys in alphabetical order, and data stays
        // a JSON string even when it holds digits.
        QTest::newRow("ping") << QByteArray("ABC") << QByteArray("1700000000")
                              << QByteArray(R"({"callsign":"ABC","cid":7,"data":"1700000000","transmitter":0,"type":"ping"})");
        QTest::newRow("escapes and UTF-8")
            << QByteArray("\xe4\xb8\xad") << QByteArray("a\"b\n")
            << QByteArray("{\"callsign\":\"\xe4\xb8\xad\",\"cid\":7,\"data\":\"a\\\"b\\n\",\"transmitter\":0,\"type\":\"ping\"}");
        // The invalid byte 0xff is replaced by U+FFFD, encoded as ef bf bd, so the output stays
        // valid UTF-8.
        QTest::newRow("invalid UTF-8 replaced")
            << QByteArray("A\xff") << QByteArray()
            << QByteArray("{\"callsign\":\"A\xef\xbf\xbd\",\"cid\":7,\"data\":\"\",\"transmitter\":0,\"type\":\"ping\"}");
    }

    void serialise()
    {
        QFETCH(QByteArray, callsign);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, expected);
        const ControlMessage msg{ControlMessageType::Ping, 7, callsign.toStdString(), 0, data.toStdString()};
        QCOMPARE(QByteArray::fromStdString(serializeControlMessage(msg)), expected);
    }

    void parse_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<ControlMessage>("expected");
        // Missing fields default to 0 and to empty strings, which is the same as a parsed object
        // that lacks those members.
        const auto msg = [](ControlMessageType t, int cid = 0, std::string cs = {}, int tx = 0, std::string d = {}) {
            return ControlMessage{t, cid, std::move(cs), tx, std::move(d)};
        };
        QTest::newRow("pong defaults") << QByteArray(R"({"type":"pong"})") << true << msg(ControlMessageType::Pong);
        // A missing or unknown type is not an error: the line is accepted as Disconnect.
        QTest::newRow("empty object") << QByteArray("{}") << true << msg(ControlMessageType::Disconnect);
        QTest::newRow("case-sensitive name") << QByteArray(R"({"type":"Ping"})") << true
                                             << msg(ControlMessageType::Disconnect);
        // Members may come in any order, unknown members such as "x" are ignored, and a trailing
        // carriage return is tolerated.
        QTest::newRow("all members, any order, extras, CR")
            << QByteArray("{\"x\":[1],\"data\":\"d\",\"transmitter\":1,\"type\":\"error\",\"cid\":7,\"callsign\":\"C\"}\r")
            << true << msg(ControlMessageType::Error, 7, "C", 1, "d");
        // Numbers outside int range are clamped rather than rejected: 1e12 becomes INT_MAX and
        // -99999999999 becomes INT_MIN.
        QTest::newRow("numbers clamped") << QByteArray(R"({"type":"pong","cid":1e12,"transmitter":-99999999999})")
                                         << true
                                         << msg(ControlMessageType::Pong, std::numeric_limits<int>::max(), {},
                                                std::numeric_limits<int>::min());
        // A wrong member type, a null, a non-object, non-JSON text, an empty line or invalid UTF-8
        // each reject the whole line.
        QTest::newRow("string for number") << QByteArray(R"({"cid":"7"})") << false << msg({});
        QTest::newRow("number for string") << QByteArray(R"({"type":5})") << false << msg({});
        QTest::newRow("null member") << QByteArray(R"({"data":null})") << false << msg({});
        QTest::newRow("array") << QByteArray("[1,2]") << false << msg({});
        QTest::newRow("not JSON") << QByteArray("hello") << false << msg({});
        QTest::newRow("empty line") << QByteArray() << false << msg({});
        QTest::newRow("invalid UTF-8") << QByteArray("{\"data\":\"\xff\"}") << false << msg({});
    }

    void parse()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, accepted);
        QFETCH(ControlMessage, expected);
        std::string error;
        const auto msg = parseControlMessage(std::string_view(line.constData(), std::size_t(line.size())), &error);
        QCOMPARE(msg.has_value(), accepted);
        // The error string is filled exactly when parsing fails, so it is empty on success and set
        // on rejection.
        QCOMPARE(error.empty(), accepted);
        if (msg)
            QCOMPARE(*msg, expected);
    }

    void framing()
    {
        ControlLineFramer framer;
        QList<QByteArray> lines;
        // Copies at most readChunk bytes into writePointer before each commit, which is how a
        // socket reader fills the framer. Commit calls the callback once for each complete line,
        // without its newline.
        const auto feed = [&](const QByteArray &bytes) {
            for (qsizetype at = 0; at < bytes.size();) {
                const auto n = std::min<qsizetype>(bytes.size() - at, ControlLineFramer::readChunk);
                std::memcpy(framer.writePointer(), bytes.constData() + at, std::size_t(n));
                framer.commit(std::size_t(n), [&](std::string_view l) { lines.append(QByteArray(l.data(), l.size())); });
                at += n;
            }
        };
        // The partial "tw" stays pending until "o\n" completes it as "two".
        feed("one\ntw");
        QCOMPARE(lines, QList<QByteArray>{"one"});
        feed("o\nthree\n");
        QCOMPARE(lines, (QList<QByteArray>{"one", "two", "three"}));

        // 65536 bytes without "\n" are kept; one more byte and they go.
        lines.clear();
        feed(QByteArray(ControlLineFramer::maxPendingLine, 'a'));
        QCOMPARE(framer.pendingSize(), ControlLineFramer::maxPendingLine);
        feed("\n");
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.at(0).size(), qsizetype(ControlLineFramer::maxPendingLine));

        lines.clear();
        // Going past maxPendingLine drops the whole pending buffer. The next line therefore starts
        // fresh, and "tail" arrives without any 'b' in front of it.
        feed(QByteArray(ControlLineFramer::maxPendingLine + 1, 'b'));
        QCOMPARE(framer.pendingSize(), std::size_t(0));
        feed("tail\nnext\n");
        QCOMPARE(lines, (QList<QByteArray>{"tail", "next"}));
    }
};

// Generates a main() that runs TestVoiceWire under a QCoreApplication.
QTEST_GUILESS_MAIN(TestVoiceWire)
#include "tst_VoiceWire.moc"
