/*
 * Checks QAESEncryption against known-answer vectors and its own round trips, covering the three
 * key levels, the five modes, the padding schemes and PBKDF2 key derivation. Each test builds an
 * instance from level, mode and optional padding, then calls encode or decode with key, IV and an
 * optional ok flag; rows that expect rejection check both the flag and an empty result. init makes
 * any unexpected warning fail, so rows that provoke the PKCS7 warning must declare it with
 * ignoreMessage first. RemovePadding and pbkdf2 are called without an instance, while getPadding,
 * removePadding and expandKey are called on one.
 */
#include "core/QAESEncryption.h"

#include <QRegularExpression>
#include <QTest>

namespace {

// Turns a hex literal into raw bytes so vectors can be written as text.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// ignoreMessage compares this text exactly, so it must match what RemovePadding emits word for
// word.
const char *const kPkcs7Warning = "QAESEncryption::RemovePadding: invalid PKCS7 padding — buffer returned unchanged";

// The four plaintext blocks shared by every mode example of NIST SP 800-38A.
const QByteArray kSpPlain = hex("6bc1bee22e409f96e93d7e117393172a"
                                "ae2d8a571e03ac9c9eb76fac45af8e51"
                                "30c81c46a35ce411e5fbc1191a0a52ef"
                                "f69f2445df4f9b17ad2b417be66c3710");
// Keys of 16, 24 and 32 bytes for levels 0, 1 and 2; the IV and the CTR start counter are one
// 16-byte block each.
const QByteArray kSpKey128 = hex("2b7e151628aed2a6abf7158809cf4f3c");
const QByteArray kSpKey192 = hex("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b");
const QByteArray kSpKey256 = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const QByteArray kSpIv = hex("000102030405060708090a0b0c0d0e0f");
const QByteArray kSpCounter = hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");

} // namespace

class TestQAESEncryption : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before every row, so the catch-all warning check is armed for each one.
    void init()
    {
        // Any warning a row does not expect fails it.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    }

    void fipsAppendixC_data()
    {
        // Levels 0, 1 and 2 are AES-128, AES-192 and AES-256, as the row names show.
        QTest::addColumn<int>("level");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("cipher");
        QTest::newRow("C.1 AES-128") << 0 << hex("000102030405060708090a0b0c0d0e0f")
                                     << hex("69c4e0d86a7b0430d8cdb78070b4c55a");
        QTest::newRow("C.2 AES-192") << 1 << hex("000102030405060708090a0b0c0d0e0f1011121314151617")
                                     << hex("dda97ca4864cdfe06eaf70a0ec0d7191");
        QTest::newRow("C.3 AES-256") << 2
                                     << hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f")
                                     << hex("8ea2b7ca516745bfeafc49904b496089");
        // Level 7 falls back to AES-128: same key and cipher as the first row.
        QTest::newRow("unknown level is AES-128") << 7 << hex("000102030405060708090a0b0c0d0e0f")
                                                  << hex("69c4e0d86a7b0430d8cdb78070b4c55a");
    }

    void fipsAppendixC()
    {
        QFETCH(int, level);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, cipher);
        // One block in ECB with NONE padding, so 16 bytes in give exactly 16 bytes out.
        const QByteArray plain = hex("00112233445566778899aabbccddeeff");
        QAESEncryption aes(level, QAESEncryption::ECB, QAESEncryption::NONE);
        // ok starts false so the check proves encode set it; it is reset before decode for the
        // same reason.
        bool ok = false;
        QCOMPARE(aes.encode(plain, key, {}, &ok).toHex(), cipher.toHex());
        QVERIFY(ok);
        ok = false;
        QCOMPARE(aes.decode(cipher, key, {}, &ok).toHex(), plain.toHex());
        QVERIFY(ok);
    }

    void keySchedule()
    {
        // FIPS 197 appendix A.1: the last round key of the AES-128 expansion.
        QAESEncryption aes128(QAESEncryption::AES_128, QAESEncryption::ECB);
        // 176 bytes is 11 round keys of 16 bytes for AES-128; 208 is 13 for AES-192 and 240 is 15
        // for AES-256.
        const QByteArray expanded = aes128.expandKey(kSpKey128);
        QCOMPARE(expanded.size(), 176);
        QCOMPARE(expanded.right(16).toHex(), QByteArray("d014f9a8c9ee2589e13f0cc8b6630ca6"));
        QCOMPARE(QAESEncryption(QAESEncryption::AES_192, QAESEncryption::ECB).expandKey(kSpKey192).size(), 208);
        QCOMPARE(QAESEncryption(QAESEncryption::AES_256, QAESEncryption::ECB).expandKey(kSpKey256).size(), 240);
        // A 32-byte key on an AES-128 instance gives an empty schedule rather than a truncated
        // one.
        QVERIFY(aes128.expandKey(kSpKey256).isEmpty());
    }

    void sp80038a_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("iv");
        QTest::addColumn<QByteArray>("cipher");
        // ECB takes no IV, so the row passes an empty one; the CTR rows pass the start counter as
        // the IV.
        QTest::newRow("F.1.1 ECB-AES128") << 0 << int(QAESEncryption::ECB) << kSpKey128 << QByteArray()
                                          << hex("3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
                                                 "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4");
        QTest::newRow("F.2.1 CBC-AES128") << 0 << int(QAESEncryption::CBC) << kSpKey128 << kSpIv
                                          << hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                                                 "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
        QTest::newRow("F.2.3 CBC-AES192") << 1 << int(QAESEncryption::CBC) << kSpKey192 << kSpIv
                                          << hex("4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
                                                 "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd");
        QTest::newRow("F.2.5 CBC-AES256") << 2 << int(QAESEncryption::CBC) << kSpKey256 << kSpIv
                                          << hex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                                                 "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");
        QTest::newRow("F.3.13 CFB128-AES128") << 0 << int(QAESEncryption::CFB) << kSpKey128 << kSpIv
                                              << hex("3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
                                                     "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6");
        QTest::newRow("F.3.17 CFB128-AES256") << 2 << int(QAESEncryption::CFB) << kSpKey256 << kSpIv
                                              << hex("dc7e84bfda79164b7ecd8486985d386039ffed143b28b1c832113c6331e5407b"
                                                     "df10132415e54b92a13ed0a8267ae2f975a385741ab9cef82031623d55b1e471");
        QTest::newRow("F.4.1 OFB-AES128") << 0 << int(QAESEncryption::OFB) << kSpKey128 << kSpIv
                                          << hex("3b3fd92eb72dad20333449f8e83cfb4a7789508d16918f03f53c52dac54ed825"
                                                 "9740051e9c5fecf64344f7a82260edcc304c6528f659c77866a510d9c1d6ae5e");
        QTest::newRow("F.4.5 OFB-AES256") << 2 << int(QAESEncryption::OFB) << kSpKey256 << kSpIv
                                          << hex("dc7e84bfda79164b7ecd8486985d38604febdc6740d20b3ac88f6ad82a4fb08d"
                                                 "71ab47a086e86eedf39d1c5bba97c4080126141d67f37be8538f5a8be740e484");
        QTest::newRow("F.5.1 CTR-AES128") << 0 << int(QAESEncryption::CTR) << kSpKey128 << kSpCounter
                                          << hex("874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
                                                 "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee");
        QTest::newRow("F.5.5 CTR-AES256") << 2 << int(QAESEncryption::CTR) << kSpKey256 << kSpCounter
                                          << hex("601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
                                                 "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6");
    }

    void sp80038a()
    {
        QFETCH(int, level);
        QFETCH(int, mode);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, iv);
        QFETCH(QByteArray, cipher);
        // The 64-byte plaintext is four whole blocks, so every mode accepts it without padding.
        QAESEncryption aes(level, mode, QAESEncryption::NONE);
        QCOMPARE(aes.encode(kSpPlain, key, iv).toHex(), cipher.toHex());
        QCOMPARE(aes.decode(cipher, key, iv).toHex(), kSpPlain.toHex());
    }

    void streamModesKeepPartialLength_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("padding");
        QTest::newRow("CFB") << int(QAESEncryption::CFB) << int(QAESEncryption::NONE);
        QTest::newRow("OFB") << int(QAESEncryption::OFB) << int(QAESEncryption::NONE);
        // CTR with PKCS7 still returns 20 bytes, proving padding is ignored there.
        QTest::newRow("CTR ignores padding") << int(QAESEncryption::CTR) << int(QAESEncryption::PKCS7);
    }

    void streamModesKeepPartialLength()
    {
        QFETCH(int, mode);
        QFETCH(int, padding);
        QAESEncryption aes(QAESEncryption::AES_128, mode, padding);
        // 20 bytes is one whole block plus 4, so the last block is partial.
        const QByteArray plain = kSpPlain.left(20);
        const QByteArray cipher = aes.encode(plain, kSpKey128, kSpIv);
        QCOMPARE(cipher.size(), 20);
        if (mode != QAESEncryption::CTR) // a prefix of the full-length vector
            QCOMPARE(cipher, aes.encode(kSpPlain, kSpKey128, kSpIv).left(20));
        QCOMPARE(aes.decode(cipher, kSpKey128, kSpIv), plain);
    }

    void everyModeDecodesWhatItEncoded()
    {
        using A = QAESEncryption;
        // 5 modes times 4 paddings times lengths 0 to 33, covering empty, partial, one and two
        // whole blocks, and one byte past.
        for (int mode : {A::ECB, A::CBC, A::CFB, A::OFB, A::CTR}) {
            for (int padding : {A::ZERO, A::PKCS7, A::ISO, A::NONE}) {
                QAESEncryption aes(A::AES_128, mode, padding);
                for (int length = 0; length <= 33; ++length) {
                    const QByteArray plain = kSpPlain.left(length);
                    bool ok = false;
                    const QByteArray cipher = aes.encode(plain, kSpKey128, kSpIv, &ok);
                    if (!ok)
                        continue; // no padding in a block mode: only whole blocks go
                    const QByteArray back = aes.decode(cipher, kSpKey128, kSpIv, &ok);
                    // startsWith accepts output that carries extra trailing bytes after the
                    // plaintext.
                    QVERIFY2(ok && back.startsWith(plain),
                             qPrintable(QStringLiteral("mode %1 padding %2 length %3").arg(mode).arg(padding).arg(length)));
                }
            }
        }
    }

    void ctrCounterWrapsToZero()
    {
        // A counter of all 0xff bytes sits one step before wrapping.
        const QByteArray ones(16, char(0xff));
        QAESEncryption ctr(QAESEncryption::AES_128, QAESEncryption::CTR, QAESEncryption::NONE);
        QAESEncryption ecb(QAESEncryption::AES_128, QAESEncryption::ECB, QAESEncryption::NONE);
        // Encrypting 32 zero bytes yields the raw keystream, two blocks of it.
        const QByteArray stream = ctr.encode(QByteArray(32, '\0'), kSpKey128, ones);
        // The first keystream block is the counter itself under ECB; after one increment the
        // 128-bit counter wraps from all ones to all zeros, so the second block is zeros under
        // ECB.
        QCOMPARE(stream.left(16), ecb.encode(ones, kSpKey128));
        QCOMPARE(stream.mid(16), ecb.encode(QByteArray(16, '\0'), kSpKey128));
    }

    void inputChecks_data()
    {
        QTest::addColumn<bool>("encode");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("padding");
        QTest::addColumn<int>("keyLength");
        QTest::addColumn<int>("ivLength");
        QTest::addColumn<int>("textLength");
        QTest::addColumn<bool>("valid");
        using A = QAESEncryption;
        // The IV must be exactly 16 bytes: 15 and 17 are both rejected.
        QTest::newRow("enc CBC iv 15") << true << 0 << int(A::CBC) << int(A::PKCS7) << 16 << 15 << 16 << false;
        QTest::newRow("enc CTR iv 17") << true << 0 << int(A::CTR) << int(A::NONE) << 16 << 17 << 16 << false;
        QTest::newRow("enc ECB no iv") << true << 0 << int(A::ECB) << int(A::PKCS7) << 16 << 0 << 5 << true;
        // The key length must match the level: 16 bytes for level 2 fails, 24 for level 1 passes.
        QTest::newRow("enc key 16 for 256") << true << 2 << int(A::CBC) << int(A::PKCS7) << 16 << 16 << 16 << false;
        QTest::newRow("enc key 24 for 192") << true << 1 << int(A::CBC) << int(A::PKCS7) << 24 << 16 << 16 << true;
        // With NONE padding, 17 bytes fail in ECB and CBC but pass in CFB, which needs no whole
        // blocks.
        QTest::newRow("enc ECB none 17") << true << 0 << int(A::ECB) << int(A::NONE) << 16 << 0 << 17 << false;
        QTest::newRow("enc CBC none 17") << true << 0 << int(A::CBC) << int(A::NONE) << 16 << 16 << 17 << false;
        QTest::newRow("enc CFB none 17") << true << 0 << int(A::CFB) << int(A::NONE) << 16 << 16 << 17 << true;
        // An empty CBC text with PKCS7 is accepted.
        QTest::newRow("enc CBC empty") << true << 0 << int(A::CBC) << int(A::PKCS7) << 16 << 16 << 0 << true;
        QTest::newRow("dec CBC iv 15") << false << 0 << int(A::CBC) << int(A::PKCS7) << 16 << 15 << 16 << false;
        QTest::newRow("dec key 32 for 128") << false << 0 << int(A::ECB) << int(A::NONE) << 32 << 0 << 16 << false;
        QTest::newRow("dec ECB 17") << false << 0 << int(A::ECB) << int(A::NONE) << 16 << 0 << 17 << false;
        QTest::newRow("dec CBC 17") << false << 0 << int(A::CBC) << int(A::NONE) << 16 << 16 << 17 << false;
        // Decoding 17 bytes fails in CFB with PKCS7 and OFB with ISO, but passes in OFB with NONE
        // and in CTR, which ignores padding.
        QTest::newRow("dec CFB pkcs7 17") << false << 0 << int(A::CFB) << int(A::PKCS7) << 16 << 16 << 17 << false;
        QTest::newRow("dec OFB iso 17") << false << 0 << int(A::OFB) << int(A::ISO) << 16 << 16 << 17 << false;
        QTest::newRow("dec OFB none 17") << false << 0 << int(A::OFB) << int(A::NONE) << 16 << 16 << 17 << true;
        QTest::newRow("dec CTR pkcs7 17") << false << 0 << int(A::CTR) << int(A::PKCS7) << 16 << 16 << 17 << true;
        // A padding outside the enum pads nothing: never run a block mode past the text.
        QTest::newRow("enc ECB padding 7") << true << 0 << int(A::ECB) << 7 << 16 << 0 << 5 << false;
        QTest::newRow("enc CBC padding 7") << true << 0 << int(A::CBC) << 7 << 16 << 16 << 5 << false;
        QTest::newRow("enc CFB padding -1") << true << 0 << int(A::CFB) << -1 << 16 << 16 << 5 << false;
        QTest::newRow("dec ECB padding 7") << false << 0 << int(A::ECB) << 7 << 16 << 0 << 16 << false;
        // Even CTR rejects a padding value outside the enum.
        QTest::newRow("dec CTR padding 4") << false << 0 << int(A::CTR) << 4 << 16 << 16 << 16 << false;
    }

    void inputChecks()
    {
        QFETCH(bool, encode);
        QFETCH(int, level);
        QFETCH(int, mode);
        QFETCH(int, padding);
        QFETCH(int, keyLength);
        QFETCH(int, ivLength);
        QFETCH(int, textLength);
        QFETCH(bool, valid);
        QAESEncryption aes(level, mode, padding);
        const QByteArray key(keyLength, 'k');
        const QByteArray iv(ivLength, 'i');
        const QByteArray text(textLength, 't');
        // ok starts opposite to the expected value, so a call that never writes ok fails the
        // compare.
        bool ok = !valid;
        const QByteArray result = encode ? aes.encode(text, key, iv, &ok) : aes.decode(text, key, iv, &ok);
        QCOMPARE(ok, valid);
        // Rejected calls must return nothing; accepted calls with text must return something,
        // while an accepted empty text is not checked.
        if (!valid)
            QVERIFY(result.isEmpty());
        else if (textLength > 0)
            QVERIFY(!result.isEmpty());
    }

    void padding_data()
    {
        QTest::addColumn<int>("padding");
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("expected");
        using A = QAESEncryption;
        // ZERO fills to the next multiple of 16 (1 byte gets 15 zeros, 16 gets none); PKCS7 always
        // adds 1 to 16 bytes of its own count, a whole block for 0 or 32.
        QTest::newRow("zero 1") << int(A::ZERO) << 1 << QByteArray(15, '\0');
        QTest::newRow("zero 16") << int(A::ZERO) << 16 << QByteArray();
        QTest::newRow("pkcs7 0") << int(A::PKCS7) << 0 << QByteArray(16, char(16));
        QTest::newRow("pkcs7 13") << int(A::PKCS7) << 13 << QByteArray(3, char(3));
        QTest::newRow("pkcs7 32") << int(A::PKCS7) << 32 << QByteArray(16, char(16));
        // ISO adds 0x80 then zeros to the block end: 15 gets just 0x80, 17 gets 0x80 plus 14
        // zeros, and a whole block like 32 gets nothing.
        QTest::newRow("iso 15") << int(A::ISO) << 15 << hex("80");
        QTest::newRow("iso 17") << int(A::ISO) << 17 << hex("80") + QByteArray(14, '\0');
        QTest::newRow("iso 32") << int(A::ISO) << 32 << QByteArray();
        QTest::newRow("none 5") << int(A::NONE) << 5 << QByteArray();
    }

    void padding()
    {
        QFETCH(int, padding);
        QFETCH(int, length);
        QFETCH(QByteArray, expected);
        QAESEncryption aes(QAESEncryption::AES_128, QAESEncryption::ECB, padding);
        // getPadding takes the text length and returns only the bytes to append.
        QCOMPARE(aes.getPadding(length).toHex(), expected.toHex());
        // Padding and removing it again gives the text back.
        const QByteArray text(length, 'a');
        if (padding != QAESEncryption::ZERO || length % 16 == 0)
            QCOMPARE(aes.removePadding(text + aes.getPadding(length)), text);
    }

    void removePadding_data()
    {
        QTest::addColumn<int>("padding");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("valid");
        using A = QAESEncryption;
        // Empty input is valid; two 0x02 bytes are removed; a block of sixteen 16s leaves nothing.
        QTest::newRow("pkcs7 empty") << int(A::PKCS7) << QByteArray() << QByteArray() << true;
        QTest::newRow("pkcs7 0x02 0x02") << int(A::PKCS7) << hex("41420202") << hex("4142") << true;
        QTest::newRow("pkcs7 whole block") << int(A::PKCS7) << QByteArray(16, char(16)) << QByteArray() << true;
        // A last byte of 0 or above 16, a count longer than the data, or a byte inside the run
        // that differs all leave the input unchanged and invalid.
        QTest::newRow("pkcs7 ends in 0") << int(A::PKCS7) << hex("414200") << hex("414200") << false;
        QTest::newRow("pkcs7 ends in 17") << int(A::PKCS7) << QByteArray(17, char(17)) << QByteArray(17, char(17))
                                          << false;
        QTest::newRow("pkcs7 longer than data") << int(A::PKCS7) << hex("0303") << hex("0303") << false;
        QTest::newRow("pkcs7 mismatch") << int(A::PKCS7) << hex("41010303") << hex("41010303") << false;
        // ISO cuts from the last 0x80; with no marker the input comes back whole and still valid.
        QTest::newRow("iso marker") << int(A::ISO) << hex("41800000") << hex("41") << true;
        QTest::newRow("iso no marker") << int(A::ISO) << hex("41420000") << hex("41420000") << true;
        // ZERO strips trailing zeros, all of them if the input is only zeros; NONE keeps
        // everything, even a trailing 0x01.
        QTest::newRow("zero") << int(A::ZERO) << hex("41000000") << hex("41") << true;
        QTest::newRow("zero all") << int(A::ZERO) << hex("0000") << QByteArray() << true;
        QTest::newRow("none") << int(A::NONE) << hex("410101") << hex("410101") << true;
    }

    void removePadding()
    {
        QFETCH(int, padding);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        QFETCH(bool, valid);
        // Only the invalid rows, all PKCS7, expect the warning; any other row that warned would
        // fail through init.
        if (!valid)
            QTest::ignoreMessage(QtWarningMsg, kPkcs7Warning);
        bool ok = !valid;
        QCOMPARE(QAESEncryption::RemovePadding(input, padding, &ok).toHex(), expected.toHex());
        QCOMPARE(ok, valid);
    }

    void pbkdf2_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<int>("iterations");
        QTest::addColumn<int>("level");
        QTest::addColumn<QByteArray>("expected");
        // RFC 7914 section 11, cut to the level's key length.
        const QByteArray first = hex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
        const QByteArray second = hex("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56");
        QTest::newRow("passwd/salt 16") << QByteArray("passwd") << QByteArray("salt") << 1 << 0 << first.left(16);
        QTest::newRow("passwd/salt 24") << QByteArray("passwd") << QByteArray("salt") << 1 << 1 << first.left(24);
        QTest::newRow("passwd/salt 32") << QByteArray("passwd") << QByteArray("salt") << 1 << 2 << first;
        QTest::newRow("Password/NaCl 32") << QByteArray("Password") << QByteArray("NaCl") << 80000 << 2 << second;
        // Zero iterations, 500001 iterations, an empty salt, an empty password and level 3 each
        // yield an empty result; 80000 iterations are accepted.
        QTest::newRow("0 iterations") << QByteArray("p") << QByteArray("s") << 0 << 2 << QByteArray();
        QTest::newRow("500001 iterations") << QByteArray("p") << QByteArray("s") << 500001 << 2 << QByteArray();
        QTest::newRow("empty salt") << QByteArray("p") << QByteArray() << 1 << 2 << QByteArray();
        QTest::newRow("empty password") << QByteArray() << QByteArray("s") << 1 << 2 << QByteArray();
        QTest::newRow("level 3") << QByteArray("p") << QByteArray("s") << 1 << 3 << QByteArray();
    }

    void pbkdf2()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, salt);
        QFETCH(int, iterations);
        QFETCH(int, level);
        QFETCH(QByteArray, expected);
        // The level comes before the hash and the iteration count last.
        QCOMPARE(QAESEncryption::pbkdf2(password, salt, level, QCryptographicHash::Sha256, iterations).toHex(),
                 expected.toHex());
    }
};

QTEST_GUILESS_MAIN(TestQAESEncryption)
#include "tst_QAESEncryption.moc"
