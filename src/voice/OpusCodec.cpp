/*
 * Turns an Opus error code into Opus's own message text.
 */
#include "voice/OpusCodec.h"

#include <opus.h>

namespace tarn::voice {

QString opusErrorText(int code)
{
    return QString::fromUtf8(opus_strerror(code));
}

} // namespace tarn::voice
