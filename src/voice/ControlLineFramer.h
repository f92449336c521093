#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

namespace tarn::voice {

// Cuts the control stream into "\n"-terminated lines. One growing buffer;
// the unprocessed tail moves to the front only when room is needed. A
// partial line longer than maxPendingLine is discarded, so a peer that never
// sends "\n" cannot grow the buffer without bound.
class ControlLineFramer {
public:
    static constexpr std::size_t readChunk = 4096;
    static constexpr std::size_t maxPendingLine = 65536;

    ControlLineFramer();

    // Room for at least readChunk bytes; fill it, then call commit().
    char *writePointer();

    // Takes n new bytes and calls onLine(std::string_view) for each complete
    // line, without its "\n", in order.
    template <typename OnLine>
    void commit(std::size_t n, OnLine &&onLine)
    {
        std::size_t scan = m_end;
        m_end += n;
        while (scan < m_end) {
            const void *nl = std::memchr(m_buffer.data() + scan, '\n', m_end - scan);
            if (!nl)
                break;
            const std::size_t at = static_cast<std::size_t>(static_cast<const char *>(nl) - m_buffer.data());
            onLine(std::string_view(m_buffer.data() + m_begin, at - m_begin));
            m_begin = at + 1;
            scan = m_begin;
        }
        if (m_end - m_begin > maxPendingLine || m_begin == m_end)
            m_begin = m_end = 0;
    }

    std::size_t pendingSize() const { return m_end - m_begin; }

private:
    std::vector<char> m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

} // namespace tarn::voice
