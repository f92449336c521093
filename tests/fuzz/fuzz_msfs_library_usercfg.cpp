// UserCfg.opt reading of the MSFS aircraft library: the InstalledPackagesPath line.

#include "simulator/msfs/library/MsfsAircraftLibrary.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using tarn::simulator::msfs::MsfsAircraftLibrary;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The bytes are copied into a QByteArray so QBuffer can read them as a device; opening with
    // QIODevice::Text turns "\r\n" into "\n" as it reads.
    QByteArray text(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    const QString value = MsfsAircraftLibrary::installedPackagesPath(buffer);
    // The returned path must never start or end with whitespace, whatever line it came from;
    // abort() makes the fuzzer keep the input as a crash.
    if (value != value.trimmed()) {
        std::fprintf(stderr, "fuzz check failed: value keeps blanks\n");
        std::abort();
    }
    // Each raw line is split on "\n" only, so any "\r" stays. It goes through stripComment and
    // then unquote, and the results are dropped.
    for (const QByteArray &line : text.split('\n'))
        MsfsAircraftLibrary::unquote(MsfsAircraftLibrary::stripComment(QString::fromUtf8(line)));
    return 0;
}
