#include "audio/speech_segmenter.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sorane {

SpeechSegmenter::SpeechSegmenter() : SpeechSegmenter(Options{}) {}

SpeechSegmenter::SpeechSegmenter(Options options) : options_(options) {
    options_.frameSamples = std::max(1, options_.frameSamples);
    options_.maxFrames = std::max(options_.maxFrames, 2 * (options_.leadFrames + 1));
}

double SpeechSegmenter::frameEnergyDb(std::span<const float> frame) {
    if (frame.empty()) return -100;
    double sum = 0;
    for (const float sample : frame) sum += double(sample) * sample;
    const double mean = sum / double(frame.size());
    // NaN fails the comparison and reads as silence too.
    if (!(mean > 1e-10)) return -100;
    return 10 * std::log10(mean);
}

double SpeechSegmenter::floorDb() const { return floorWindow_.empty() ? -100 : floorWindow_.front().second; }

std::vector<std::vector<float>> SpeechSegmenter::push(std::span<const float> samples) {
    std::vector<std::vector<float>> out;
    samples_.insert(samples_.end(), samples.begin(), samples.end());
    const auto frameSamples = std::size_t(options_.frameSamples);
    while (std::size_t(frames_ - base_ + 1) * frameSamples <= samples_.size()) {
        const std::size_t at = std::size_t(frames_ - base_) * frameSamples;
        addFrame(frameEnergyDb(std::span<const float>(samples_).subspan(at, frameSamples)));
        if (pending_) out.push_back(std::move(*std::exchange(pending_, std::nullopt)));
    }
    return out;
}

void SpeechSegmenter::addFrame(double energy) {
    const std::int64_t frame = frames_++;
    energies_.push_back(energy);
    // The floor follows 30 ms averages: single quiet frames of a noise would set it too low.
    recentPower_.push_back(std::pow(10.0, energy / 10));
    if (recentPower_.size() > 3) recentPower_.pop_front();
    double power = 0;
    for (const double p : recentPower_) power += p;
    const double smoothed = 10 * std::log10(power / double(recentPower_.size()));
    while (!floorWindow_.empty() && floorWindow_.back().second >= smoothed) floorWindow_.pop_back();
    floorWindow_.emplace_back(frame, smoothed);
    while (floorWindow_.front().first <= frame - options_.floorWindowFrames) floorWindow_.pop_front();

    const bool voiced = energy >= floorDb() + options_.voiceAboveFloorDb && energy >= options_.minVoiceDb;
    if (voiced) {
        if (!speechStart_) {
            speechStart_ = frame;
            longestRun_ = 0;
        }
        longestRun_ = std::max(longestRun_, ++run_);
        lastVoiced_ = frame;
    } else {
        run_ = 0;
    }

    if (speechStart_) {
        if (!voiced && frame - lastVoiced_ >= options_.pauseFrames) {
            const std::int64_t end = lastVoiced_ + 1 + options_.tailFrames;
            // Clicks alone are dropped.
            if (longestRun_ >= options_.minVoicedRun) pending_ = cut(end);
            speechStart_.reset();
        } else {
            const std::int64_t start = std::max({earliestStart_, *speechStart_ - options_.leadFrames, base_});
            if (frame + 1 - start >= options_.maxFrames) {
                // Too long for the model: cut at the quietest frame of the stretch's second half.
                std::int64_t quietest = frame;
                for (std::int64_t f = start + options_.maxFrames / 2; f <= frame; ++f)
                    if (energies_[std::size_t(f - base_)] < energies_[std::size_t(quietest - base_)]) quietest = f;
                pending_ = cut(quietest);
                speechStart_ = quietest;
            }
        }
    }
    if (!speechStart_) {
        // Only the lead of a stretch that may begin is kept.
        const std::int64_t keep = std::max(earliestStart_, frames_ - options_.leadFrames);
        if (keep > base_) {
            const auto drop = std::size_t(keep - base_);
            samples_.erase(samples_.begin(), samples_.begin() + std::ptrdiff_t(drop * std::size_t(options_.frameSamples)));
            energies_.erase(energies_.begin(), energies_.begin() + std::ptrdiff_t(drop));
            base_ = keep;
        }
    }
}

// The open stretch up to endFrame (or the end of what is there), without taking it.
std::optional<std::vector<float>> SpeechSegmenter::stretchTo(std::int64_t endFrame) const {
    const std::int64_t start = std::max({earliestStart_, *speechStart_ - options_.leadFrames, base_});
    const auto frameSamples = std::size_t(options_.frameSamples);
    const std::size_t from = std::size_t(start - base_) * frameSamples;
    const std::size_t to = std::min(samples_.size(), std::size_t(std::max(endFrame, start) - base_) * frameSamples);
    if (to <= from) return std::nullopt;
    return std::vector<float>(samples_.begin() + std::ptrdiff_t(from), samples_.begin() + std::ptrdiff_t(to));
}

// The open stretch up to endFrame; a later one starts after it.
std::optional<std::vector<float>> SpeechSegmenter::cut(std::int64_t endFrame) {
    std::optional<std::vector<float>> stretch = stretchTo(endFrame);
    earliestStart_ = std::max(earliestStart_, endFrame);
    return stretch;
}

std::size_t SpeechSegmenter::openSamples() const {
    if (!speechStart_ || longestRun_ < options_.minVoicedRun) return 0;
    const std::int64_t start = std::max({earliestStart_, *speechStart_ - options_.leadFrames, base_});
    return samples_.size() - std::min(samples_.size(), std::size_t(start - base_) * std::size_t(options_.frameSamples));
}

std::optional<std::vector<float>> SpeechSegmenter::openStretch() const {
    const std::size_t count = openSamples();
    if (count == 0) return std::nullopt;
    return std::vector<float>(samples_.end() - std::ptrdiff_t(count), samples_.end());
}

std::optional<std::int64_t> SpeechSegmenter::settledEnd() const {
    if (!speechStart_ || longestRun_ < options_.minVoicedRun) return std::nullopt;
    const std::int64_t end = lastVoiced_ + 1 + options_.tailFrames;
    // Until a frame after it has come, the end of the input would take what is left instead.
    if (end >= frames_) return std::nullopt;
    return end;
}

std::optional<std::vector<float>> SpeechSegmenter::settledStretch() const {
    const std::optional<std::int64_t> end = settledEnd();
    if (!end) return std::nullopt;
    // What the pause or the end would cut.
    return stretchTo(*end);
}

std::optional<std::vector<float>> SpeechSegmenter::finish() {
    std::optional<std::vector<float>> last;
    if (speechStart_ && longestRun_ >= options_.minVoicedRun) {
        const std::int64_t end = lastVoiced_ + 1 + options_.tailFrames;
        // A tail that reaches past the last whole frame takes the samples that are left.
        last = cut(end >= frames_ ? base_ + std::int64_t(samples_.size()) : end);
    }
    *this = SpeechSegmenter(options_);
    return last;
}

}  // namespace sorane
