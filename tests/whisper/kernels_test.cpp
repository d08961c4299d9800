#include "audio/whisper/kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace sorane::whisper {
namespace {

// The vector forms of GELU and softmax against the definitions in double precision, over the
// whole range the activations reach, and where a cheap exponential or erf goes wrong: deep in
// the negative tail, near zero, and past the point where e^x leaves the floats.
TEST(Kernels, GeluAndSoftmaxFollowTheirDefinitions) {
    std::vector<float> values;
    for (double v = -30; v <= 30; v += 0.0137) values.push_back(float(v));
    for (float v : {0.0f, -0.0f, 1e-30f, -1e-30f, 1e-6f, -1e-6f, 87.5f, -87.5f, 200.0f, -200.0f, 1e30f, -1e30f})
        values.push_back(v);

    std::vector<float> gelu = values;
    kernels::gelu(gelu.data(), gelu.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double x = values[i];
        const double exact = 0.5 * x * std::erfc(-x / std::sqrt(2.0));
        // Within a few float steps of the value, or of the unit where the value is far below it.
        EXPECT_NEAR(gelu[i], exact, 4e-7 * std::max(1.0, std::abs(exact)) + 1e-7 * std::abs(x) * (x < 0))
            << "x = " << x;
    }

    for (const std::vector<float>& row : std::vector<std::vector<float>>{
             {0, 0, 0},
             {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
             {-100, 0, 100},
             {50, -1e4f, 49.5f, -50},
             {-3.5f, -3.5f, -3.5f, -3.5f, -3.5f, -3.5f, -3.5f, -3.5f, -3.5f},
             std::vector<float>(1500, 0.25f)}) {
        std::vector<float> got = row;
        kernels::softmax(got.data(), int(got.size()));
        double top = row[0], sum = 0;
        for (float v : row) top = std::max(top, double(v));
        for (float v : row) sum += std::exp(double(v) - top);
        for (std::size_t i = 0; i < row.size(); ++i)
            EXPECT_NEAR(got[i], std::exp(double(row[i]) - top) / sum, 3e-7) << "row of " << row.size() << ", at " << i;
    }
}

}  // namespace
}  // namespace sorane::whisper
