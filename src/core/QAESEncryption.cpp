/*
 * AES block encryption in five chaining modes, with three padding schemes and PBKDF2 key
 * derivation. encode checks the key, IV, mode and padding, pads the text unless the mode is CTR,
 * and hands it to process; decode runs the same checks and leaves the padding on, so RemovePadding
 * strips it afterwards. process expands the key, runs encryptBlock or decryptBlock block by block
 * under the chosen mode, and zeroes its key schedule and working buffers before returning. Both
 * S-boxes are computed once on first use and shared by every instance.
 */
#include "core/QAESEncryption.h"

#include <QMessageAuthenticationCode>
#include <QtDebug>

#include <algorithm>
#include <array>

namespace {

// The AES block size in bytes; every mode steps through the text in chunks of this size.
constexpr int kBlockLength = 16;

// Multiplies by x in GF(2^8): shift left, and when the top bit falls off, reduce by the low byte
// of the AES polynomial.
quint8 xtime(quint8 x)
{
    return static_cast<quint8>((x << 1) ^ ((x & 0x80) ? 0x1b : 0x00));
}

// Shift-and-add multiplication in GF(2^8): for each set bit of b, a times that power of x is added
// in. For example, multiply(a, 3) equals xtime(a) ^ a, the form mixColumns spells out.
quint8 multiply(quint8 a, quint8 b)
{
    quint8 result = 0;
    while (b) {
        if (b & 1)
            result ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return result;
}

// Both tables are indexed by a byte value; forward is a permutation of 0..255, and inverse undoes
// it.
struct SBoxes {
    std::array<quint8, 256> forward{};
    std::array<quint8, 256> inverse{};
};

// Built from the field inverse and the affine map rather than typed in, so a
// mistyped table entry cannot slip through.
const SBoxes &sboxes()
{
    // The inverse is found by a linear search for b with a*b == 1; 0 has no inverse and is kept at
    // 0, so forward[0] is 0 ^ 0x63 = 0x63. The lambda runs once, at the first call.
    static const SBoxes boxes = [] {
        SBoxes result;
        for (int a = 0; a < 256; ++a) {
            quint8 inverse = 0;
            for (int b = 1; b < 256 && a != 0; ++b) {
                if (multiply(static_cast<quint8>(a), static_cast<quint8>(b)) == 1) {
                    inverse = static_cast<quint8>(b);
                    break;
                }
            }
            auto rotl = [](quint8 x, int n) { return static_cast<quint8>((x << n) | (x >> (8 - n))); };
            const quint8 s = inverse ^ rotl(inverse, 1) ^ rotl(inverse, 2) ^ rotl(inverse, 3) ^ rotl(inverse, 4) ^ 0x63;
            result.forward[a] = s;
            result.inverse[s] = static_cast<quint8>(a);
        }
        return result;
    }();
    return boxes;
}

// Zeroes the bytes in place while keeping the size, so key material does not linger after use.
void wipe(QByteArray &bytes)
{
    bytes.fill('\0');
}

void addRoundKey(quint8 *state, const quint8 *roundKey)
{
    for (int i = 0; i < kBlockLength; ++i)
        state[i] ^= roundKey[i];
}

// The state is kept in input order: byte r + 4c is row r, column c.
void shiftRows(quint8 *state)
{
    // A copy is needed because every output byte reads another column. Row r rotates left by r, so
    // state[1] (row 1, column 0) takes copy[5] (row 1, column 1).
    quint8 copy[kBlockLength];
    std::copy(state, state + kBlockLength, copy);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            state[r + 4 * c] = copy[r + 4 * ((c + r) % 4)];
}

// The exact inverse of shiftRows: each row rotates right by r.
void invShiftRows(quint8 *state)
{
    quint8 copy[kBlockLength];
    std::copy(state, state + kBlockLength, copy);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            state[r + 4 * ((c + r) % 4)] = copy[r + 4 * c];
}

// Multiplies each column by the fixed matrix 2 3 1 1 (rotated per row); a times 3 is written as
// xtime(a) ^ a.
void mixColumns(quint8 *state)
{
    for (int c = 0; c < 4; ++c) {
        quint8 *col = state + 4 * c;
        const quint8 a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        col[0] = xtime(a0) ^ (xtime(a1) ^ a1) ^ a2 ^ a3;
        col[1] = a0 ^ xtime(a1) ^ (xtime(a2) ^ a2) ^ a3;
        col[2] = a0 ^ a1 ^ xtime(a2) ^ (xtime(a3) ^ a3);
        col[3] = (xtime(a0) ^ a0) ^ a1 ^ a2 ^ xtime(a3);
    }
}

// The inverse matrix, with coefficients 14, 11, 13 and 9. These need the general multiply, because
// they are not small multiples of x.
void invMixColumns(quint8 *state)
{
    for (int c = 0; c < 4; ++c) {
        quint8 *col = state + 4 * c;
        const quint8 a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        col[0] = multiply(a0, 14) ^ multiply(a1, 11) ^ multiply(a2, 13) ^ multiply(a3, 9);
        col[1] = multiply(a0, 9) ^ multiply(a1, 14) ^ multiply(a2, 11) ^ multiply(a3, 13);
        col[2] = multiply(a0, 13) ^ multiply(a1, 9) ^ multiply(a2, 14) ^ multiply(a3, 11);
        col[3] = multiply(a0, 11) ^ multiply(a1, 13) ^ multiply(a2, 9) ^ multiply(a3, 14);
    }
}

// Raw byte views of a QByteArray. The non-const overload goes through data(), which detaches a
// shared array before it is written.
const quint8 *bytes(const QByteArray &array)
{
    return reinterpret_cast<const quint8 *>(array.constData());
}

quint8 *bytes(QByteArray &array)
{
    return reinterpret_cast<quint8 *>(array.data());
}

// count may be shorter than a block, which lets CFB, OFB and CTR handle a final partial chunk.
void xorInto(quint8 *out, const quint8 *a, const quint8 *b, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = a[i] ^ b[i];
}

} // namespace

// The level indexes the nk and rounds tables, so any value outside 0..2 is folded to AES-128
// first. The mode and padding are stored unchecked here; encode and decode reject them later if
// they are out of range.
QAESEncryption::QAESEncryption(int level, int mode, int padding)
    : m_level(level == AES_192 || level == AES_256 ? level : AES_128)
    , m_mode(mode)
    , m_padding(padding)
{
    // Key words, rounds and schedule size per level. For example, AES-256 has nk 8, a 32-byte key,
    // 14 rounds, and a 16 * 15 = 240-byte expanded key.
    static constexpr int nk[] = {4, 6, 8};
    static constexpr int rounds[] = {10, 12, 14};
    m_nk = nk[m_level];
    m_keyLength = m_nk * 4;
    m_rounds = rounds[m_level];
    m_expandedKeyLength = kBlockLength * (m_rounds + 1);
}

// Each new 4-byte word is the word nk places back XORed with a transformed copy of the previous
// word.
QByteArray QAESEncryption::expandKey(const QByteArray &key) const
{
    if (key.size() != m_keyLength)
        return {};
    const SBoxes &box = sboxes();
    QByteArray expanded(m_expandedKeyLength, '\0');
    quint8 *w = bytes(expanded);
    std::copy(bytes(key), bytes(key) + m_keyLength, w);

    quint8 rcon = 0x01;
    for (int i = m_nk; i < m_expandedKeyLength / 4; ++i) {
        quint8 temp[4] = {w[4 * (i - 1)], w[4 * (i - 1) + 1], w[4 * (i - 1) + 2], w[4 * (i - 1) + 3]};
        // At each multiple of nk, the word is rotated left by one byte and substituted, and the
        // round constant is added to its first byte. rcon then doubles in the field for the next
        // use.
        if (i % m_nk == 0) {
            const quint8 first = temp[0];
            temp[0] = box.forward[temp[1]] ^ rcon;
            temp[1] = box.forward[temp[2]];
            temp[2] = box.forward[temp[3]];
            temp[3] = box.forward[first];
            rcon = xtime(rcon);
        } else if (m_nk > 6 && i % m_nk == 4) {
            for (quint8 &t : temp)
                t = box.forward[t];
        }
        for (int j = 0; j < 4; ++j)
            w[4 * i + j] = w[4 * (i - m_nk) + j] ^ temp[j];
    }
    return expanded;
}

// Key addition comes first, then rounds of SubBytes, ShiftRows, MixColumns and AddRoundKey. The
// last round skips MixColumns, which is why decryption starts without its inverse.
void QAESEncryption::encryptBlock(const quint8 *expandedKey, const quint8 *in, quint8 *out) const
{
    const SBoxes &box = sboxes();
    quint8 state[kBlockLength];
    std::copy(in, in + kBlockLength, state);
    addRoundKey(state, expandedKey);
    for (int round = 1; round <= m_rounds; ++round) {
        for (quint8 &s : state)
            s = box.forward[s];
        shiftRows(state);
        if (round != m_rounds)
            mixColumns(state);
        addRoundKey(state, expandedKey + kBlockLength * round);
    }
    std::copy(state, state + kBlockLength, out);
}

// Runs the rounds backwards from the last round key. invMixColumns is applied after each key
// addition except round 0's, which mirrors the final encryption round that has no MixColumns.
void QAESEncryption::decryptBlock(const quint8 *expandedKey, const quint8 *in, quint8 *out) const
{
    const SBoxes &box = sboxes();
    quint8 state[kBlockLength];
    std::copy(in, in + kBlockLength, state);
    addRoundKey(state, expandedKey + kBlockLength * m_rounds);
    for (int round = m_rounds - 1; round >= 0; --round) {
        invShiftRows(state);
        for (quint8 &s : state)
            s = box.inverse[s];
        addRoundKey(state, expandedKey + kBlockLength * round);
        if (round != 0)
            invMixColumns(state);
    }
    std::copy(state, state + kBlockLength, out);
}

// Checks shared by encode and decode: the IV (every mode but ECB) and the key length.
bool QAESEncryption::acceptsKeyAndIv(const QByteArray &key, const QByteArray &iv) const
{
    // An ECB instance ignores the IV, so any length passes; every other mode needs exactly one
    // 16-byte block.
    return (m_mode == ECB || iv.size() == kBlockLength) && key.size() == m_keyLength;
}

QByteArray QAESEncryption::encode(const QByteArray &rawText, const QByteArray &key, const QByteArray &iv, bool *ok)
{
    if (ok)
        *ok = false;
    if (!acceptsKeyAndIv(key, iv))
        return {};
    // With NONE, ECB and CBC cannot handle a partial last block, so such text is refused instead
    // of being padded.
    if (m_padding == NONE && (m_mode == ECB || m_mode == CBC) && rawText.size() % kBlockLength != 0)
        return {};
    // An unknown padding pads nothing, so the text would not be whole blocks.
    if (m_mode < ECB || m_mode > CTR || m_padding < ZERO || m_padding > NONE)
        return {};
    // CTR encrypts a keystream, so it needs no padding and keeps the text's length. Every other
    // mode gets getPadding appended, which may be empty.
    const QByteArray text = m_mode == CTR ? rawText : rawText + getPadding(rawText.size());
    return process(text, key, iv, false, ok);
}

QByteArray QAESEncryption::decode(const QByteArray &rawText, const QByteArray &key, const QByteArray &iv, bool *ok)
{
    if (ok)
        *ok = false;
    if (!acceptsKeyAndIv(key, iv))
        return {};
    // Stream-like modes can decode a partial last block. For CFB and OFB, a ciphertext that is not
    // a whole number of blocks is accepted only when the padding is NONE.
    const bool partial = rawText.size() % kBlockLength != 0;
    if (partial && (m_mode == ECB || m_mode == CBC))
        return {};
    if (partial && (m_mode == CFB || m_mode == OFB) && m_padding != NONE)
        return {};
    if (m_mode < ECB || m_mode > CTR || m_padding < ZERO || m_padding > NONE)
        return {};
    return process(rawText, key, iv, true, ok);
}

QByteArray QAESEncryption::process(const QByteArray &text, const QByteArray &key, const QByteArray &iv,
                                   bool decrypting, bool *ok) const
{
    // The checks in encode and decode run first, so the key always has m_keyLength bytes here and
    // the schedule is never empty.
    QByteArray expanded = expandKey(key);
    const quint8 *ek = bytes(expanded);
    QByteArray out(text.size(), '\0');
    const quint8 *in = bytes(text);
    quint8 *dst = bytes(out);
    const int length = static_cast<int>(text.size());
    // CFB feeds back the ciphertext: the output when encrypting, the input when decrypting.
    const quint8 *cipher = decrypting ? in : dst;

    // ECB leaves feedback zeroed and never reads it.
    quint8 feedback[kBlockLength] = {};
    quint8 stream[kBlockLength];
    if (m_mode != ECB)
        std::copy(bytes(iv), bytes(iv) + kBlockLength, feedback);

    for (int pos = 0; pos < length; pos += kBlockLength) {
        // Only the last chunk can be short. For example, 20 bytes give a chunk of 16 and then a
        // chunk of 4; ECB and CBC never see a short chunk, because encode and decode refuse
        // partial text for them.
        const int chunk = std::min(kBlockLength, length - pos);
        switch (m_mode) {
        case ECB:
            if (decrypting)
                decryptBlock(ek, in + pos, dst + pos);
            else
                encryptBlock(ek, in + pos, dst + pos);
            break;
        case CBC:
            if (decrypting) {
                decryptBlock(ek, in + pos, stream);
                xorInto(dst + pos, stream, feedback, kBlockLength);
            } else {
                xorInto(stream, in + pos, feedback, kBlockLength);
                encryptBlock(ek, stream, dst + pos);
            }
            // CBC chains the ciphertext block. When encrypting, it has just been written to dst;
            // when decrypting, it is the input.
            std::copy(cipher + pos, cipher + pos + kBlockLength, feedback);
            break;
        case CFB:
            encryptBlock(ek, feedback, stream);
            xorInto(dst + pos, in + pos, stream, chunk);
            std::copy(cipher + pos, cipher + pos + chunk, feedback);
            break;
        case OFB:
            // OFB encrypts the feedback in place and uses it as the keystream, so encryption and
            // decryption are the same operation.
            encryptBlock(ek, feedback, feedback);
            xorInto(dst + pos, in + pos, feedback, chunk);
            break;
        case CTR:
            // For example, a counter ending 00 FF becomes 01 00 after the block, since the carry
            // stops at the first byte that does not wrap to 0.
            encryptBlock(ek, feedback, stream);
            xorInto(dst + pos, in + pos, stream, chunk);
            // 128-bit big-endian increment, carrying from the last byte.
            for (int i = kBlockLength - 1; i >= 0 && ++feedback[i] == 0; --i) {
            }
            break;
        }
    }
    // Working buffers and the key schedule are zeroed before returning; out holds the only result.
    std::fill(std::begin(stream), std::end(stream), 0);
    std::fill(std::begin(feedback), std::end(feedback), 0);
    wipe(expanded);
    if (ok)
        *ok = true;
    return out;
}

QByteArray QAESEncryption::removePadding(const QByteArray &rawText) const
{
    return RemovePadding(rawText, m_padding);
}

QByteArray QAESEncryption::RemovePadding(const QByteArray &rawText, int padding, bool *ok)
{
    if (ok)
        *ok = true;
    if (rawText.isEmpty())
        return rawText;

    const int length = static_cast<int>(rawText.size());
    switch (padding) {
    case PKCS7: {
        // Same work whatever the bytes hold, so the check reveals nothing through its timing.
        const quint8 *data = bytes(rawText);
        // The last byte gives the pad length. For example, with 32 bytes ending in three 03 bytes,
        // p is 3, the loop checks those three bytes, and left(29) is returned.
        const int p = data[length - 1];
        const int window = std::min(length, kBlockLength);
        unsigned bad = static_cast<unsigned>(p == 0) | static_cast<unsigned>(p > kBlockLength)
                       | static_cast<unsigned>(p > length);
        for (int i = 0; i < window; ++i) {
            // Evaluates to 1 exactly when i < p, because i - p is then negative and its sign bit
            // is set. Bytes outside the padding are read but not counted.
            const unsigned inPadding = static_cast<unsigned>(i - p) >> 31;
            bad |= inPadding & static_cast<unsigned>(data[length - 1 - i] != p);
        }
        if (bad) {
            qWarning("QAESEncryption::RemovePadding: invalid PKCS7 padding — buffer returned unchanged");
            if (ok)
                *ok = false;
            return rawText;
        }
        return rawText.left(length - p);
    }
    case ISO: {
        // ISO padding is a 0x80 marker followed by zeros. The zeros are skipped back to the
        // marker, and if no marker is found the text is returned whole.
        int i = length - 1;
        while (i >= 0 && rawText.at(i) == '\0')
            --i;
        if (i >= 0 && static_cast<quint8>(rawText.at(i)) == 0x80)
            return rawText.left(i);
        return rawText;
    }
    case ZERO: {
        // Trailing zero bytes are removed, including any that belonged to the plaintext itself.
        int end = length;
        while (end > 0 && rawText.at(end - 1) == '\0')
            --end;
        return rawText.left(end);
    }
    default:
        return rawText;
    }
}

QByteArray QAESEncryption::getPadding(int currSize) const
{
    // r is the number of bytes needed to reach the next block boundary. For example, a size of 20
    // gives r = 12 and a size of 32 gives r = 0; a negative size counts as 0.
    const int r = (kBlockLength - std::max(currSize, 0) % kBlockLength) % kBlockLength;
    switch (m_padding) {
    case ZERO:
        return QByteArray(r, '\0');
    case PKCS7:
        // With PKCS7, a text already on a boundary still gets a whole block of sixteen bytes of
        // value 16, so removal always finds a length byte. ISO adds nothing in that case.
        return r == 0 ? QByteArray(kBlockLength, char(kBlockLength)) : QByteArray(r, char(r));
    case ISO:
        return r == 0 ? QByteArray() : QByteArray(1, char(0x80)) + QByteArray(r - 1, '\0');
    default:
        return {};
    }
}

QByteArray QAESEncryption::pbkdf2(const QByteArray &password, const QByteArray &salt, int level,
                                  QCryptographicHash::Algorithm algorithm, int iterations)
{
    // Inputs that are empty or have an out-of-range iteration count give an empty array. The level
    // is also checked, because it indexes keyLengths below.
    if (password.isEmpty() || salt.isEmpty() || iterations < 1 || iterations > 500000)
        return {};
    if (level != AES_128 && level != AES_192 && level != AES_256)
        return {};
    static constexpr int keyLengths[] = {16, 24, 32};
    const int outputLength = keyLengths[level];

    QMessageAuthenticationCode mac(algorithm, password);
    QByteArray output;
    QByteArray u;
    QByteArray block;
    // Each output block takes a big-endian 4-byte block index starting at 1. For example, AES-256
    // needs 32 bytes, so a 20-byte HMAC runs two blocks and the result is cut to 32.
    for (quint32 index = 1; output.size() < outputLength; ++index) {
        const char counter[4] = {char(index >> 24), char(index >> 16), char(index >> 8), char(index)};
        mac.reset();
        mac.addData(salt);
        mac.addData(counter, 4);
        u = mac.result();
        // An empty result means the MAC produced nothing for this algorithm, so no key can be
        // derived.
        if (u.isEmpty())
            return {};
        block = u;
        // U1 is HMAC(salt || index), and each following U is the HMAC of the one before it; the
        // block is the XOR of all iterations of U.
        for (int j = 1; j < iterations; ++j) {
            mac.reset();
            mac.addData(u);
            wipe(u);
            u = mac.result();
            for (qsizetype k = 0; k < block.size(); ++k)
                block[k] = char(block[k] ^ u[k]);
        }
        output += block;
        wipe(u);
        wipe(block);
    }
    QByteArray result = output.left(outputLength);
    wipe(output);
    return result;
}
