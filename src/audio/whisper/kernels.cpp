#include "audio/whisper/kernels.h"

#include <cblas.h>

#include <thread>

#include <algorithm>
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

void gelu(float* x, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) x[i] = 0.5f * x[i] * (1.0f + std::erf(x[i] * float(M_SQRT1_2)));
}

void softmax(float* x, int n) {
    const float top = *std::max_element(x, x + n);
    float sum = 0;
    for (int i = 0; i < n; ++i) {
        x[i] = std::exp(x[i] - top);
        sum += x[i];
    }
    const float inverse = 1.0f / sum;
    for (int i = 0; i < n; ++i) x[i] *= inverse;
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
