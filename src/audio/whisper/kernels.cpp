#include "audio/whisper/kernels.h"

#include <cblas.h>

#include <thread>

#include <algorithm>
#include <bit>
#include <cmath>

namespace sorane::whisper::kernels {

namespace {

void project(const float* x, int rows, int in, const float* weight, const float* bias, int out, float* y, float beta) {
    if (bias) {
        for (int r = 0; r < rows; ++r) {
            float* row = y + std::size_t(r) * out;
            if (beta == 0)
                std::copy(bias, bias + out, row);
            else
                for (int o = 0; o < out; ++o) row[o] += bias[o];
        }
        beta = 1;
    }
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, out, in, 1.0f, x, in, weight, in, beta, y, out);
}

}  // namespace

void linear(const float* x, int rows, int in, const float* weight, const float* bias, int out, float* y) {
    project(x, rows, in, weight, bias, out, y, 0);
}

void linearAdd(const float* x, int rows, int in, const float* weight, const float* bias, int out, float* y) {
    project(x, rows, in, weight, bias, out, y, 1);
}

void layerNorm(const float* x, int rows, int width, const float* gamma, const float* beta, float* y) {
    for (int r = 0; r < rows; ++r) {
        const float* in = x + std::size_t(r) * width;
        float* out = y + std::size_t(r) * width;
        float mean = 0;
        for (int i = 0; i < width; ++i) mean += in[i];
        mean /= float(width);
        float variance = 0;
        for (int i = 0; i < width; ++i) variance += (in[i] - mean) * (in[i] - mean);
        variance /= float(width);
        const float scale = 1.0f / std::sqrt(variance + 1e-5f);
        for (int i = 0; i < width; ++i) out[i] = (in[i] - mean) * scale * gamma[i] + beta[i];
    }
}

// The element-wise kernels run on every value of every layer: written so that the compiler
// turns their loops into vector code (with AVX2 and FMA where the processor has them), with an
// exponential and an erf of our own that are correct to float precision.
#define SORANE_VECTOR_KERNEL __attribute__((target_clones("arch=x86-64-v3", "default")))

// e^x for x ≤ 0 (all the kernels need) as 2^n · e^r with |r| ≤ ln 2 / 2 and a degree-6
// polynomial for e^r: within 2 ulp down to −87, e^−87 below (nothing, next to the 1 that softmax
// and GELU add it to).
inline float exponential(float x) {
    x = x > -87.0f ? x : -87.0f;
    // Rounded to the nearest integer by adding and taking away 1.5 · 2²³ (no call to floor).
    const float n = (x * 1.44269504f + 12582912.0f) - 12582912.0f;
    const float r = (x - n * 0.693359375f) + n * 2.12194440e-4f;  // ln 2 in two parts: r is exact
    float p = 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    const float e = p * r * r + r + 1.0f;
    return e * std::bit_cast<float>((int(n) + 127) << 23);
}

SORANE_VECTOR_KERNEL void gelu(float* x, std::size_t n) {
    // x · Φ(x) with Φ(x) = (1 + erf(x/√2)) / 2, erf within 1.5e-7 of the exact one (a rational
    // approximation in t = 1/(1 + p·|z|) times e^(−z²)); for x < 0 the tail is taken directly,
    // with no cancellation in 1 + erf.
    for (std::size_t i = 0; i < n; ++i) {
        const float v = x[i];
        const float z = std::abs(v) * float(M_SQRT1_2);
        const float t = 1.0f / (1.0f + 0.3275911f * z);
        const float poly = t * (0.254829592f + t * (-0.284496736f + t * (1.421413741f + t * (-1.453152027f + t * 1.061405429f))));
        const float tail = 0.5f * poly * exponential(-z * z);  // (1 − erf(z)) / 2
        const float upper = 1.0f - tail;
        x[i] = v * (v < 0 ? tail : upper);
    }
}

SORANE_VECTOR_KERNEL void softmax(float* x, int n) {
    float top = x[0];
    for (int i = 1; i < n; ++i) top = std::max(top, x[i]);
    // Eight running sums: one chain of additions would keep the vector unit waiting.
    float sums[8] = {};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int j = 0; j < 8; ++j) {
            x[i + j] = exponential(x[i + j] - top);
            sums[j] += x[i + j];
        }
    float sum = 0;
    for (; i < n; ++i) {
        x[i] = exponential(x[i] - top);
        sum += x[i];
    }
    for (float part : sums) sum += part;
    const float inverse = 1.0f / sum;
    for (int k = 0; k < n; ++k) x[k] *= inverse;
}

void attention(const float* q, int rows, const float* k, const float* v, int keys, int width, int heads,
               int causalPast, float* scores, float* out) {
    const int dh = width / heads;
    const float scale = 1.0f / std::sqrt(float(dh));
    for (int h = 0; h < heads; ++h) {
        const int column = h * dh;
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, keys, dh, scale, q + column, width, k + column,
                    width, 0.0f, scores, keys);
        for (int r = 0; r < rows; ++r) {
            float* row = scores + std::size_t(r) * keys;
            const int visible = causalPast < 0 ? keys : std::min(keys, causalPast + r + 1);
            softmax(row, visible);
            std::fill(row + visible, row + keys, 0.0f);
        }
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, rows, dh, keys, 1.0f, scores, keys, v + column, width,
                    0.0f, out + column, width);
    }
}

void conv1d3(const float* in, int inChannels, int inFrames, std::size_t channelStride, std::size_t frameStride,
             const float* weight, const float* bias, int outChannels, int stride, float* columns, float* out) {
    const int outFrames = conv1d3Frames(inFrames, stride);
    const std::size_t patch = std::size_t(inChannels) * 3;
    for (int t = 0; t < outFrames; ++t) {
        float* column = columns + std::size_t(t) * patch;
        for (int j = 0; j < 3; ++j) {
            const int source = t * stride + j - 1;
            if (source < 0 || source >= inFrames) {
                for (int c = 0; c < inChannels; ++c) column[std::size_t(c) * 3 + j] = 0;
                continue;
            }
            const float* frame = in + std::size_t(source) * frameStride;
            for (int c = 0; c < inChannels; ++c) column[std::size_t(c) * 3 + j] = frame[std::size_t(c) * channelStride];
        }
    }
    linear(columns, outFrames, int(patch), weight, bias, outChannels, out);
}

void useComputeThreads() {
    const int cores = int(std::thread::hardware_concurrency());
    openblas_set_num_threads(std::max(1, cores - 1));
}

}  // namespace sorane::whisper::kernels
