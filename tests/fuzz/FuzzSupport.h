#pragma once

// Shared by the fuzz targets: Qt set-up, quiet logs and checks that abort.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace tarn::fuzz {

// Makes the QCoreApplication once (some classes need one) and drops log
// output: the parsers log what they refuse, and printing it for every input
// would be most of the work. A fatal message still aborts.
void setUp();

inline QByteArray bytes(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

} // namespace tarn::fuzz

// A broken invariant is a finding: abort so the fuzzer keeps the input.
#define TARN_FUZZ_CHECK(condition)                                                                 \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
