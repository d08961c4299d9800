/*
 * Turns audio samples into the normalised log-mel values of a spectrogram. The LogMel constructor
 * prepares what does not depend on the audio: the window, the mel filters without their zeros, and
 * the FFTW plan. compute then takes each frame through window, transform, power, filter sums and
 * logarithm, and rescales the whole result once the loudest value is known. It only reads the
 * shared plan and allocates its own buffers, so several threads can use one LogMel, while making
 * and destroying plans goes through one mutex.
 */
#include "audio/whisper/features.h"

#include "audio/whisper/model_error.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>

namespace sorane::whisper {

namespace {

constexpr int maxMelBins = 256;
constexpr int centrePadding = fftSize / 2;
constexpr double melFloor = 1e-10;
constexpr double maxHertz = 8000.0;

// FFTW's planner is not thread-safe; executing a plan on new arrays is.
std::mutex& plannerMutex() {
    // One mutex for every LogMel in the process; a local static is initialised once even when
    // threads race to the first call.
    static std::mutex mutex;
    return mutex;
}

// Slaney's mel scale: linear below 1 kHz, logarithmic above.
constexpr double minLogHertz = 1000.0;
constexpr double minLogMel = 15.0;

// The branches meet at 1000 Hz, where 3 · 1000 / 200 = 15. Above that, a factor of 6.4 in
// frequency is 27 mels, so 6400 Hz is 42.
double hertzToMel(double hertz) {
    if (hertz < minLogHertz)
        return 3.0 * hertz / 200.0;
    return minLogMel + std::log(hertz / minLogHertz) * (27.0 / std::log(6.4));
}

// The inverse of hertzToMel: 15 gives 1000 Hz again and 42 gives 6400 Hz.
double melToHertz(double mel) {
    if (mel < minLogMel)
        return 200.0 * mel / 3.0;
    return minLogHertz * std::exp(std::log(6.4) / 27.0 * (mel - minLogMel));
}

// Memory from fftw_malloc has to go back through fftw_free; delete[] would be undefined behaviour.
struct FftwFree {
    void operator()(void* p) const { fftw_free(p); }
};
template <typename T>
using FftwBuffer = std::unique_ptr<T[], FftwFree>;

template <typename T>
FftwBuffer<T> fftwBuffer(std::size_t count) {
    // fftw_malloc aligns for SIMD. The plan is made on one pair of arrays and run on others, which
    // FFTW allows only when their alignment matches. The elements start uninitialised.
    return FftwBuffer<T>(static_cast<T*>(fftw_malloc(sizeof(T) * count)));
}

// numpy's "reflect" padding: the edge sample is not repeated, and a pad longer than the
// signal reflects again.
std::ptrdiff_t reflect(std::ptrdiff_t i, std::ptrdiff_t n) {
    // With a single sample the period below would be 0, and the remainder a division by zero.
    if (n == 1)
        return 0;
    // For n = 5 the period is 8: index −2 reads sample 2, 5 reads 3 and 6 reads 2.
    const std::ptrdiff_t period = 2 * (n - 1);
    i = std::abs(i) % period;
    return i < n ? i : period - i;
}

}  // namespace

std::vector<float> melFilters(int melBins) {
    // The steps of the reference (transformers' mel_filter_bank, itself bit-exact with
    // librosa's): triangles in double, rounded to float, then scaled by the area norm.
    std::vector<double> centres(static_cast<std::size_t>(melBins) + 2);
    const double melMax = hertzToMel(maxHertz);
    // Each triangle shares its edges with its neighbours, so melBins filters need melBins + 2
    // points, evenly spaced in mels. The last point is set to melMax itself, free of the rounding
    // in i · step.
    const double step = melMax / (melBins + 1);
    for (std::size_t i = 0; i < centres.size(); ++i)
        centres[i] = melToHertz(i + 1 == centres.size() ? melMax : static_cast<double>(i) * step);

    // 8000 Hz over 200 intervals: the bins are 40 Hz apart.
    const double binHertz = (sampleRate / 2) / static_cast<double>(frequencyBins - 1);
    std::vector<float> filters(static_cast<std::size_t>(melBins) * frequencyBins);
    for (int m = 0; m < melBins; ++m) {
        const double lower = centres[m], centre = centres[m + 1], upper = centres[m + 2];
        // A triangle of this height over the base upper − lower has an area of 1.
        const double norm = 2.0 / (upper - lower);
        for (int b = 0; b < frequencyBins; ++b) {
            const double hertz = b * binHertz;
            // down is the rising edge and up the falling one. Both are 1 at the centre; outside
            // the triangle one of them is negative and the weight becomes 0.
            const double down = -(lower - hertz) / (centre - lower);
            const double up = (upper - hertz) / (upper - centre);
            const float weight = static_cast<float>(std::max(0.0, std::min(down, up)));
            filters[static_cast<std::size_t>(m) * frequencyBins + b] = static_cast<float>(weight * norm);
        }
    }
    return filters;
}

struct LogMel::Plan {
    int melBins = 0;
    std::array<double, fftSize> window{};
    // The filters without their zeros: each row's first frequency bin and its weights.
    std::vector<int> firstBin;
    std::vector<int> weightStart;  // melBins + 1 offsets into weights
    // Row m occupies the indexes from weightStart[m] up to, but not including, weightStart[m + 1].
    std::vector<float> weights;
    fftw_plan fft = nullptr;
};

LogMel::LogMel(int melBins) : plan_(new Plan) {
    // Owns the plan until the end of the constructor: when a constructor throws, the destructor
    // does not run.
    std::unique_ptr<Plan> plan(plan_);
    if (melBins < 1 || melBins > maxMelBins)
        throw ModelError(QStringLiteral("モデルの設定にあるメル周波数の数(%1)は扱えない値です。").arg(melBins));
    plan->melBins = melBins;
    // Periodic Hann.
    for (int i = 0; i < fftSize; ++i)
        plan->window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / fftSize);

    const std::vector<float> dense = melFilters(melBins);
    plan->weightStart.push_back(0);
    for (int m = 0; m < melBins; ++m) {
        const float* row = dense.data() + static_cast<std::size_t>(m) * frequencyBins;
        // A row without any weight keeps these values, which makes its range empty; compute then
        // gives it the floor value.
        int first = 0, last = -1;
        for (int b = 0; b < frequencyBins; ++b) {
            if (row[b] != 0.0f) {
                if (last < 0)
                    first = b;
                last = b;
            }
        }
        plan->firstBin.push_back(first);
        plan->weights.insert(plan->weights.end(), row + first, row + last + 1);
        plan->weightStart.push_back(static_cast<int>(plan->weights.size()));
    }

    auto in = fftwBuffer<double>(fftSize);
    auto out = fftwBuffer<fftw_complex>(frequencyBins);
    {
        std::lock_guard lock(plannerMutex());
        // These arrays serve the planning alone and are freed on return; compute brings its own.
        plan->fft = fftw_plan_dft_r2c_1d(fftSize, in.get(), out.get(), FFTW_ESTIMATE);
    }
    if (!plan->fft)
        throw ModelError(QStringLiteral("音声の周波数分析を準備できませんでした。"));
    plan.release();
}

LogMel::~LogMel() {
    // Destroying a plan touches the planner's shared state too, hence the lock.
    if (plan_->fft) {
        std::lock_guard lock(plannerMutex());
        fftw_destroy_plan(plan_->fft);
    }
    delete plan_;
}

int LogMel::melBins() const { return plan_->melBins; }

std::vector<float> LogMel::compute(std::span<const float> samples, int paddedSamples) const {
    const Plan& plan = *plan_;
    const std::ptrdiff_t n = std::max(paddedSamples, 0);
    // A centred transform has n / hop + 1 frames; the reference drops the last.
    const std::ptrdiff_t frames = n / hopLength;
    if (frames == 0)
        return {};
    // Samples from here up to n read as zeros.
    const std::ptrdiff_t used = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(samples.size()), n);
    auto sample = [&](std::ptrdiff_t i) {  // i in the padded signal, before the reflect padding
        const std::ptrdiff_t j = (i < 0 || i >= n) ? reflect(i, n) : i;
        return j < used ? samples[static_cast<std::size_t>(j)] : 0.0f;
    };

    auto in = fftwBuffer<double>(fftSize);
    auto out = fftwBuffer<fftw_complex>(frequencyBins);
    std::array<double, frequencyBins> power{};
    std::vector<float> logMel(static_cast<std::size_t>(plan.melBins) * frames);
    const float silentLog = static_cast<float>(std::log10(melFloor));
    double maxLog = -std::numeric_limits<double>::infinity();

    for (std::ptrdiff_t t = 0; t < frames; ++t) {
        // Frame 0 starts at −200, so that its middle falls on sample 0.
        const std::ptrdiff_t start = t * hopLength - centrePadding;
        const std::ptrdiff_t end = start + fftSize;
        // Frames over the zero padding alone transform to exact zeros: skip them.
        const bool silent = n > fftSize && start >= used && (end <= n || 2 * (n - 1) - (end - 1) >= used);
        // A frame reaching past n mirrors back, so its lowest mirrored index must lie in the
        // padding as well. With 16000 samples padded to 480000, frame 101 starts at 15960 and is
        // computed; frame 102 starts at 16120 and is skipped.
        if (silent) {
            for (int m = 0; m < plan.melBins; ++m)
                logMel[static_cast<std::size_t>(m) * frames + t] = silentLog;
            // Keeps the maximum finite when every frame is silent: it is then −10 and each value
            // comes out as −1.5.
            maxLog = std::max(maxLog, static_cast<double>(silentLog));
            continue;
        }
        // A frame wholly inside the samples needs neither mirroring nor padding, so the index
        // check for each sample is spared.
        if (start >= 0 && end <= used) {
            const float* x = samples.data() + start;
            for (int k = 0; k < fftSize; ++k)
                in[k] = x[k] * plan.window[k];
        } else {
            for (int k = 0; k < fftSize; ++k)
                in[k] = sample(start + k) * plan.window[k];
        }
        fftw_execute_dft_r2c(plan.fft, in.get(), out.get());
        for (int b = 0; b < frequencyBins; ++b) {
            // The reference keeps the transform in complex64.
            const double re = static_cast<float>(out[b][0]), im = static_cast<float>(out[b][1]);
            power[b] = re * re + im * im;
        }
        for (int m = 0; m < plan.melBins; ++m) {
            const float* w = plan.weights.data() + plan.weightStart[m];
            const int count = plan.weightStart[m + 1] - plan.weightStart[m];
            const double* p = power.data() + plan.firstBin[m];
            double mel = 0.0;
            for (int k = 0; k < count; ++k)
                mel += w[k] * p[k];
            const double value = std::log10(std::max(mel, melFloor));
            maxLog = std::max(maxLog, value);
            logMel[static_cast<std::size_t>(m) * frames + t] = static_cast<float>(value);
        }
    }

    // Limits the range to 8 decades below the peak: a maximum of 1 gives a floor of −7, and the
    // scaled values run from −0.75 to 1.25.
    const float floor = static_cast<float>(maxLog - 8.0);
    for (float& v : logMel)
        v = (std::max(v, floor) + 4.0f) / 4.0f;
    return logMel;
}

}  // namespace sorane::whisper
