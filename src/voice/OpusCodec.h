#pragma once

#include <QDebug>
#include <QString>

#include <cstdint>

namespace tarn::voice {

// Opus's own text for one of its error codes.
QString opusErrorText(int code);

// What the Opus encoder and decoder share: 48 kHz, 20 ms frames, a channel
// count, and a handle that stays null after a failed creation, so every later
// call does nothing until the next successful creation.
template <typename Handle>
class OpusCodec {
public:
    static constexpr int32_t sampleRate = 48000;
    static constexpr int32_t samplesPerChannel = 960; // 20 ms at 48 kHz

    OpusCodec(const OpusCodec &) = delete;
    OpusCodec &operator=(const OpusCodec &) = delete;

    bool isValid() const { return m_handle != nullptr; }
    int channels() const { return m_channels; }
    int frameSamples() const { return m_frameSamples; }
    // The Opus handle (null while unusable), for Opus's own queries.
    Handle *handle() const { return m_handle; }

protected:
    using Destroy = void (*)(Handle *);

    explicit OpusCodec(Destroy destroy)
        : m_destroy(destroy)
    {
    }
    ~OpusCodec() { release(); }

    // Frees the current handle and takes on a new channel count; the caller
    // then creates a handle for it and passes it to adopt().
    void prepare(int channels)
    {
        release();
        m_channels = channels;
        m_frameSamples = channels * samplesPerChannel;
    }

    // Keeps a newly created handle, or logs the failure and stays unusable.
    bool adopt(Handle *handle, int error, const char *failure)
    {
        if (error == 0 && handle) { // 0: OPUS_OK
            m_handle = handle;
            return true;
        }
        if (handle)
            m_destroy(handle);
        qWarning() << failure << opusErrorText(error);
        return false;
    }

    Handle *m_handle = nullptr;
    int32_t m_channels = 1;
    int32_t m_frameSamples = samplesPerChannel;

private:
    void release()
    {
        if (m_handle)
            m_destroy(m_handle);
        m_handle = nullptr;
    }

    Destroy m_destroy;
};

} // namespace tarn::voice
