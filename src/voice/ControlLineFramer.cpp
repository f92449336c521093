/*
 * Hands out room at the buffer's end for the next read, moving or growing the buffer only when it
 * is short.
 */
#include "voice/ControlLineFramer.h"

namespace tarn::voice {

ControlLineFramer::ControlLineFramer()
    : m_buffer(8192)
{
}

char *ControlLineFramer::writePointer()
{
    // With 8192 bytes, m_begin 6000 and m_end 7000, 1192 bytes are free; moving the tail gives
    // m_end 1000 and 7192 free.
    if (m_buffer.size() - m_end < readChunk) {
        if (m_begin > 0) {
            std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
            m_end -= m_begin;
            m_begin = 0;
        }
        if (m_buffer.size() - m_end < readChunk)
            m_buffer.resize(m_end + readChunk);
    }
    return m_buffer.data() + m_end;
}

} // namespace tarn::voice
