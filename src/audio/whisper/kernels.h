#pragma once

#include <cstddef>

// The numeric kernels of the model: the loops around CBLAS. Matrices are row-major float32;
// a weight is out × in, as the checkpoints store it.
namespace sorane::whisper::kernels {

// y (rows × out) = x (rows × in) · weightᵀ + bias; bias may be null.
// The matrix products' threads: all cores but one, so that the sound server, the microphone's
// feed and the screens keep a core while a segment is transcribed during listening.
void useComputeThreads();

void linear(const float* x, int rows, int in, const float* weight, const float* bias, int out, float* y);
// y += x · weightᵀ + bias: a projection straight into the residual stream.
void linearAdd(const float* x, int rows, int in, const float* weight, const float* bias, int out, float* y);

// Layer norm of each row (eps 1e-5); y may be x.
void layerNorm(const float* x, int rows, int width, const float* gamma, const float* beta, float* y);

// GELU with the exact erf, in place.
void gelu(float* x, std::size_t n);

// Softmax in place.
void softmax(float* x, int n);

// Multi-head scaled dot-product attention, one head after another. q is rows × width, k and v
// are keys × width, out is rows × width; head h uses columns [h·dh, (h+1)·dh). With
// causalPast ≥ 0, query row i sees keys [0, causalPast + i] (a decoder whose first causalPast
// keys are cached); with -1 it sees every key. scores holds rows × keys floats.
void attention(const float* q, int rows, const float* k, const float* v, int keys, int width, int heads,
               int causalPast, float* scores, float* out);

// Convolution with kernel 3 and padding 1 as im2col + one SGEMM. The input element of channel c
// at frame t is in[c·channelStride + t·frameStride]; out is outFrames × outChannels (time-major)
// with outFrames = (inFrames − 1) / stride + 1; columns holds outFrames × inChannels·3 floats.
// weight is outChannels × inChannels × 3.
void conv1d3(const float* in, int inChannels, int inFrames, std::size_t channelStride, std::size_t frameStride,
             const float* weight, const float* bias, int outChannels, int stride, float* columns, float* out);
inline int conv1d3Frames(int inFrames, int stride) { return (inFrames - 1) / stride + 1; }

}  // namespace sorane::whisper::kernels
