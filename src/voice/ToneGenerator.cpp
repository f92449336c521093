/*
 * Plays a sine tone from a precomputed one-period table: every setter rebuilds the table and
 * restarts at its first sample, and generate reads the table in a loop, wrapping the position at
 * the period so successive calls continue the same waveform.
 */
#include "voice/ToneGenerator.h"

#include <algorithm>
#include <cmath>

namespace tarn::voice {

namespace {
constexpr float twoPi = 6.2831855f;
} // namespace

ToneGenerator::ToneGenerator(int sampleRate, float frequency, float amplitude)
    : m_sampleRate(sampleRate)
    , m_frequency(frequency)
    , m_amplitude(amplitude)
{
    regenerate();
}

void ToneGenerator::setFrequency(float frequency)
{
    m_frequency = frequency;
    regenerate();
}

void ToneGenerator::setAmplitude(float amplitude)
{
    m_amplitude = amplitude;
    regenerate();
}

void ToneGenerator::setSampleRate(int sampleRate)
{
    m_sampleRate = sampleRate;
    regenerate();
}

void ToneGenerator::set(int sampleRate, float frequency, float amplitude)
{
    m_sampleRate = sampleRate;
    m_frequency = frequency;
    m_amplitude = amplitude;
    regenerate();
}

void ToneGenerator::regenerate()
{
    m_position = 0;
    // The tone values are user-editable: a frequency that is not a positive
    // finite number, or one so low that a period would outgrow a second of
    // samples, plays silence instead of dividing by zero or eating memory.
    const float rate = float(m_sampleRate);
    const bool playable = m_sampleRate > 0 && std::isfinite(m_frequency) && m_frequency >= 1.0f
        && std::isfinite(m_amplitude);
    if (!playable) {
        // A one-entry zero table keeps generate's indexing valid while it outputs silence.
        m_period = 1;
        m_table.assign(1, 0.0f);
        return;
    }
    // The period truncates: 48000 Hz at 1000 Hz gives 48 samples, but at 440 Hz gives 109 (exactly
    // 109.09), so the loop repeats every 109 samples and sounds at about 440.4 Hz.
    m_period = std::max<int32_t>(1, int32_t(rate / m_frequency));
    m_table.resize(size_t(m_period));
    // Phase step per sample in radians; the table holds sine values scaled by the amplitude.
    const float step = m_frequency * twoPi / rate;
    for (int32_t i = 0; i < m_period; ++i)
        m_table[size_t(i)] = std::sin(step * float(i)) * m_amplitude;
}

std::vector<float> ToneGenerator::generate(int n)
{
    if (n <= 0)
        return {};
    std::vector<float> out(static_cast<size_t>(n));
    for (float &sample : out) {
        sample = m_table[size_t(m_position)];
        // Wrapping at the period keeps the index inside the table.
        if (++m_position >= m_period)
            m_position = 0;
    }
    return out;
}

int ToneGenerator::sampleRate() const
{
    return m_sampleRate;
}

float ToneGenerator::frequency() const
{
    return m_frequency;
}

float ToneGenerator::amplitude() const
{
    return m_amplitude;
}

int ToneGenerator::period() const
{
    return m_period;
}

int ToneGenerator::position() const
{
    return m_position;
}

const std::vector<float> &ToneGenerator::table() const
{
    return m_table;
}

} // namespace tarn::voice
