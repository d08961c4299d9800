#pragma once

#include <span>
#include <vector>

namespace sorane::whisper {

// The audio the model hears: 16 kHz mono, in frames of 10 ms.
inline constexpr int sampleRate = 16000;
inline constexpr int fftSize = 400;
inline constexpr int hopLength = 160;
inline constexpr int chunkSamples = 30 * sampleRate;
inline constexpr int chunkFrames = chunkSamples / hopLength;
inline constexpr int frequencyBins = fftSize / 2 + 1;

// The Slaney mel filters (0–8000 Hz, area-normalised): melBins × frequencyBins, row-major.
std::vector<float> melFilters(int melBins);

// Log-mel spectrogram as the model was trained on it. The samples are zero-padded to
// paddedSamples before the transform, so the floor and the reflect padding see those zeros.
class LogMel {
public:
    // Throws ModelError for a number of bins no model has (outside 1–256).
    explicit LogMel(int melBins);
    ~LogMel();
    LogMel(const LogMel&) = delete;
    LogMel& operator=(const LogMel&) = delete;

    int melBins() const;
    // melBins × (paddedSamples / hopLength) values, row-major (one row per mel bin).
    // Thread-safe. Samples beyond paddedSamples are ignored.
    std::vector<float> compute(std::span<const float> samples, int paddedSamples) const;

private:
    struct Plan;
    Plan* plan_;
};

}  // namespace sorane::whisper
