// Push-to-talk key text as read from the settings file.
#include "input/PttKey.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    // The raw text is normalized and then parsed, which is the order settings go through.
    const tarn::input::PttKey key{tarn::input::normalizePttKey(text)};
    // pttKeyDisplayName also gets the raw text below, so input that normalizePttKey empties still
    // reaches it.
    const tarn::input::PttBinding binding = tarn::input::parsePttKey(key);
    (void)tarn::input::pttKeyText(binding);
    (void)tarn::input::pttKeyDisplayName(key);
    (void)tarn::input::pttKeyDisplayName(tarn::input::PttKey{text});
    return 0;
}
