#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace sorane {

// Cuts the 16 kHz audio of one dictation into stretches of speech while it is captured, so that
// each can be transcribed while the user goes on. Voice is told by the energy of 10 ms frames
// against a noise floor that follows the quietest recent frames, so a steady hum, fan or pink
// noise never counts as speech however loud it is. A stretch ends at a pause; one that runs
// too long is cut at its quietest point. A stretch whose voice is only clicks (no voiced run
// as long as a syllable) is dropped: audio without speech gives nothing.
class SpeechSegmenter {
public:
    struct Options {
        int frameSamples = 160;           // 10 ms at 16 kHz
        int pauseFrames = 50;             // the pause that ends a stretch
        int leadFrames = 15;              // kept before the first voiced frame: first consonants
        int tailFrames = 30;              // kept after the last voiced frame: last words
        int maxFrames = 2800;             // a stretch is never longer (the model hears at most 30 s)
        int minVoicedRun = 8;             // the longest voiced run of a stretch of speech
        int floorWindowFrames = 300;      // the noise floor is the quietest moment of this window
        double voiceAboveFloorDb = 12;    // a voiced frame is this much louder than the floor
        double minVoiceDb = -60;          // and at least this loud (dB of full scale)
    };

    SpeechSegmenter();
    explicit SpeechSegmenter(Options options);

    // Takes the next samples; answers the stretches of speech they completed, in order.
    std::vector<std::vector<float>> push(std::span<const float> samples);
    // The end of the input: the stretch still open, if it holds speech.
    std::optional<std::vector<float>> finish();
    // The stretch still open as far as it has come, once it holds speech: the stretch handed out
    // later starts where it does and is at most longer. Samples of it so far (0: none).
    std::optional<std::vector<float>> openStretch() const;
    std::size_t openSamples() const;
    // Once the open stretch's tail after its last voiced frame is all there, the stretch is what
    // a pause or the end of the input would hand out, to the sample, unless the user speaks on:
    // its end frame then, and the stretch.
    std::optional<std::int64_t> settledEnd() const;
    std::optional<std::vector<float>> settledStretch() const;

    // The energy in dB of full scale of a frame; silence reads as -100.
    static double frameEnergyDb(std::span<const float> frame);

private:
    void addFrame(double energy);
    std::optional<std::vector<float>> stretchTo(std::int64_t endFrame) const;
    std::optional<std::vector<float>> cut(std::int64_t endFrame);
    double floorDb() const;

    Options options_;
    // Samples from frame base_ on; frames before it are gone.
    std::vector<float> samples_;
    std::int64_t base_ = 0;
    std::int64_t frames_ = 0;            // complete frames seen
    std::vector<double> energies_;       // per frame from base_
    std::deque<double> recentPower_;     // the last frames' mean squares
    std::deque<std::pair<std::int64_t, double>> floorWindow_;  // increasing energies: the window's minimum first
    // The open stretch: its first voiced frame, its last voiced frame and its longest voiced run.
    std::optional<std::int64_t> speechStart_;
    std::int64_t lastVoiced_ = 0;
    std::int64_t run_ = 0;
    std::int64_t longestRun_ = 0;
    std::int64_t earliestStart_ = 0;     // a stretch never reaches back before the last one's end
    std::optional<std::vector<float>> pending_;  // completed by the frame just added
};

}  // namespace sorane
