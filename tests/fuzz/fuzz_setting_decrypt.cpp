// Stored encrypted setting values, and the cipher under them: decrypting any
// text, AES in every mode and padding over any bytes, and decrypt∘encrypt
// giving the value back.

#include "FuzzSupport.h"

#include "core/AppConfig.h"
#include "core/QAESEncryption.h"

using tarn::AppConfig;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    tarn::fuzz::setUp();
    if (size < 3)
        return 0;
    const std::uint8_t selector = data[0];
    const QByteArray rest = tarn::fuzz::bytes(data + 1, size - 1);

    if (selector < 16) {
        // The stored-value path: Base64, layout checks, key derivation, AES, padding.
        (void)AppConfig::decryptValue(QString::fromLatin1(rest));
        // Key derivation makes this slow: the round trip only for a few inputs.
        if (selector == 0) {
            const QString value = QString::fromUtf8(rest);
            TARN_FUZZ_CHECK(AppConfig::decryptValue(AppConfig::encryptValue(value)) == value);
        }
        return 0;
    }

    // The cipher itself: level, mode and padding from the input, any of them
    // out of range; then key, IV and text.
    const int level = int(data[1] % 4);
    const int mode = int((selector >> 4) % 6);
    const int padding = int(selector % 6) - 1;
    static const int keyLengths[] = {16, 24, 32, 16};
    const QByteArray key = rest.left(keyLengths[level]);
    const QByteArray iv = rest.mid(key.size(), 16);
    const QByteArray text = rest.mid(key.size() + iv.size());
    QAESEncryption aes(level, mode, padding);
    bool ok = false;
    (void)aes.decode(text, key, iv, &ok);
    const QByteArray cipher = aes.encode(text, key, iv, &ok);
    if (ok) {
        const QByteArray plain = aes.decode(cipher, key, iv, &ok);
        TARN_FUZZ_CHECK(ok && plain.startsWith(text));
        (void)aes.removePadding(plain);
    }
    return 0;
}
