// UserCfg.opt reading: the package folder named by an MSFS profile.

#include "FuzzSupport.h"

#include "core/AppConfig.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    tarn::fuzz::setUp();
    QByteArray text = tarn::fuzz::bytes(data, size);
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    const QString folder = tarn::AppConfig::installedPackagesPath(buffer);
    TARN_FUZZ_CHECK(folder.isEmpty() || !folder.contains(QLatin1Char('\\')));
    return 0;
}
