#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QObject>

// AES (128/192/256) with ECB, CBC, CFB, OFB and CTR, three padding schemes and
// PBKDF2 over Qt's HMAC. Invalid input gives an empty array, never an exception.
class QAESEncryption : public QObject {
    Q_OBJECT

public:
    enum Aes { AES_128 = 0, AES_192 = 1, AES_256 = 2 };
    enum Mode { ECB = 0, CBC = 1, CFB = 2, OFB = 3, CTR = 4 };
    enum Padding { ZERO = 0, PKCS7 = 1, ISO = 2, NONE = 3 };

    // Levels other than 0, 1 and 2 behave as AES-128.
    explicit QAESEncryption(int level, int mode, int padding = ISO);

    QByteArray encode(const QByteArray &rawText, const QByteArray &key, const QByteArray &iv = QByteArray(),
                      bool *ok = nullptr);
    // Returns the plaintext with its padding still attached.
    QByteArray decode(const QByteArray &rawText, const QByteArray &key, const QByteArray &iv = QByteArray(),
                      bool *ok = nullptr);

    QByteArray removePadding(const QByteArray &rawText) const;
    // ok becomes false only for an invalid PKCS#7 padding (data returned unchanged).
    static QByteArray RemovePadding(const QByteArray &rawText, int padding, bool *ok = nullptr);

    QByteArray getPadding(int currSize) const;
    // The FIPS 197 key schedule; empty when the key has the wrong length.
    QByteArray expandKey(const QByteArray &key) const;

    // PBKDF2 (RFC 8018) giving the level's key length; empty on invalid arguments.
    static QByteArray pbkdf2(const QByteArray &password, const QByteArray &salt, int level,
                             QCryptographicHash::Algorithm algorithm, int iterations);

private:
    bool acceptsKeyAndIv(const QByteArray &key, const QByteArray &iv) const;
    // Runs the mode over text (already padded when encrypting); wipes the expanded key.
    QByteArray process(const QByteArray &text, const QByteArray &key, const QByteArray &iv, bool decrypting,
                       bool *ok) const;
    void encryptBlock(const quint8 *expandedKey, const quint8 *in, quint8 *out) const;
    void decryptBlock(const quint8 *expandedKey, const quint8 *in, quint8 *out) const;

    int m_level;
    int m_mode;
    int m_padding;
    int m_nk;
    int m_keyLength;
    int m_rounds;
    int m_expandedKeyLength;
};
