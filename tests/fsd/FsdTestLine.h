#pragma once

#include "fsd/exception/PDUFormatException.h"

#include <QString>
#include <QStringList>
#include <QTest>


namespace tarn::fsd::test {

// A wire line cut the way the client cuts it: the prefix ("#"/"$" and two
// characters, or one character) and the ":"-separated tokens without it.
struct CutLine
{
    QString prefix;
    QStringList tokens;
};

inline CutLine cutLine(QString line)
{
    if (line.endsWith(QLatin1String("\r\n")))
        line.chop(2);
    CutLine cut;
    cut.tokens = line.split(QLatin1Char(':'));
    const qsizetype prefixLength = line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char('$')) ? 3 : 1;
    cut.prefix = cut.tokens[0].left(prefixLength);
    cut.tokens[0].remove(0, prefixLength);
    return cut;
}

} // namespace tarn::fsd::test

// Expects expr to throw PDUFormatException with exactly these two texts.
#define TARN_EXPECT_FORMAT_ERROR(expr, expectedMessage, expectedRaw)                                   \
    do {                                                                                           \
        try {                                                                                      \
            (void)(expr);                                                                          \
            QFAIL("no PDUFormatException was thrown");                                             \
        } catch (const tarn::fsd::exception::PDUFormatException &e) {                              \
            QCOMPARE(e.message(), QString(expectedMessage));                                       \
            QCOMPARE(e.rawPacket(), QString(expectedRaw));                                         \
        }                                                                                          \
    } while (false)
