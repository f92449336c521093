#pragma once

#include <cstdint>
#include <vector>

namespace tarn::voice {

// A sine tone played from a one-period table, so a block costs no trigonometry.
// The table is a whole number of samples: the pitch is sampleRate / period.
class ToneGenerator {
public:
    ToneGenerator(int sampleRate, float frequency, float amplitude);

    // Each change rebuilds the table and restarts the phase.
    void setFrequency(float frequency);
    void setAmplitude(float amplitude);
    void setSampleRate(int sampleRate);
    void set(int sampleRate, float frequency, float amplitude);
    void regenerate();

    // The next n samples; successive calls continue the wave without a jump.
    std::vector<float> generate(int n);

    int sampleRate() const;
    float frequency() const;
    float amplitude() const;
    int period() const;
    int position() const;
    const std::vector<float> &table() const;

private:
    int32_t m_sampleRate;
    float m_frequency;
    float m_amplitude;
    int32_t m_period = 1;
    int32_t m_position = 0;
    std::vector<float> m_table;
};

} // namespace tarn::voice
