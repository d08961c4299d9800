/*
 * Builds safetensors files in memory and checks what SafeTensors::fromBytes refuses and what it
 * reads. safetensorsWithHeader lays out an 8-byte header length, the JSON header and a data block
 * of the given size. Two tests then spoil the JSON or the length and expect ModelError; the last
 * fills the data block with known bit patterns and reads them back as floats. The QByteArray
 * behind each file is kept alive while its tensors are in use.
 */
#include "audio/whisper/model_error.h"
#include "audio/whisper/safetensors.h"
#include "whisper/whisper_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace sorane::whisper {
namespace {

using testing::safetensorsWithHeader;

// A view, not a copy: the byte array must outlive the span and stay unmodified while it is used.
std::span<const std::byte> asBytes(const QByteArray& bytes) {
    return {reinterpret_cast<const std::byte*>(bytes.constData()), std::size_t(bytes.size())};
}

// Headers that lie about their tensors: each must be refused before any tensor is read.
TEST(SafeTensors, RefusesHeadersThatLie) {
    struct Case {
        const char* fault;
        QByteArray header;
        // Size of the real data block, set apart from the header so that the two can disagree.
        std::size_t dataBytes;
    };
    // Sizes are picked to isolate the fault: shape [3] needs 12 bytes and its range has 8, though
    // 16 are present. The overflowing shape multiplies to 2^68, which wraps to 0 in 64 bits and
    // would then match its empty range. The overlapping tensors are each valid alone but share
    // bytes 4 to 8.
    const Case cases[] = {
        {"range past the end", R"({"a":{"dtype":"F32","shape":[4],"data_offsets":[0,16]}})", 8},
        {"range shorter than the shape", R"({"a":{"dtype":"F32","shape":[3],"data_offsets":[0,8]}})", 16},
        {"range longer than the shape", R"({"a":{"dtype":"F32","shape":[1],"data_offsets":[0,8]}})", 8},
        {"range backwards", R"({"a":{"dtype":"F32","shape":[0],"data_offsets":[8,0]}})", 8},
        {"negative offset", R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[-8,0]}})", 8},
        {"fractional offset", R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[0.5,8.5]}})", 16},
        {"offset beyond 2^53", R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[1e300,1e300]}})", 8},
        {"shape overflowing 64 bits",
         R"({"a":{"dtype":"F32","shape":[4294967296,4294967296,16],"data_offsets":[0,0]}})", 8},
        {"negative dimension", R"({"a":{"dtype":"F32","shape":[-2],"data_offsets":[0,8]}})", 8},
        {"no shape", R"({"a":{"dtype":"F32","data_offsets":[0,8]}})", 8},
        {"one offset", R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[8]}})", 8},
        {"unknown dtype", R"({"a":{"dtype":"I64","shape":[1],"data_offsets":[0,8]}})", 8},
        {"no dtype", R"({"a":{"shape":[2],"data_offsets":[0,8]}})", 8},
        {"tensor not an object", R"({"a":7})", 8},
        {"overlapping tensors", R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[0,8]},
                                    "b":{"dtype":"F32","shape":[2],"data_offsets":[4,12]}})", 12},
        {"not JSON", R"({"a":{"dtype":)", 8},
        {"a JSON array", R"([1,2,3])", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const QByteArray file = safetensorsWithHeader(c.header, c.dataBytes);
        EXPECT_THROW(SafeTensors::fromBytes(asBytes(file)), ModelError);
    }
}

TEST(SafeTensors, RefusesHeaderLengthsThatLie) {
    const QByteArray header = R"({"a":{"dtype":"F32","shape":[1],"data_offsets":[0,4]}})";
    QByteArray longer = safetensorsWithHeader(header, 4);
    // The header begins after the 8 length bytes, so a length equal to the whole file reaches 8
    // bytes past its end.
    const std::uint64_t pastTheEnd = std::uint64_t(longer.size());
    std::memcpy(longer.data(), &pastTheEnd, 8);
    QByteArray zero = safetensorsWithHeader(header, 4);
    std::memset(zero.data(), 0, 8);
    QByteArray huge = safetensorsWithHeader(header, 4);
    // All ones is 2^64 - 1; adding the 8 length bytes to it wraps round to 7, so a bounds check on
    // the plain sum would let it through.
    std::memset(huge.data(), 0xff, 8);
    // The last two are shorter than the length field itself. The explicit size 3 is needed because
    // the constructor would otherwise stop at the first zero byte.
    for (const QByteArray& file : {longer, zero, huge, QByteArray("\x10\0\0", 3), QByteArray()})
        EXPECT_THROW(SafeTensors::fromBytes(asBytes(file)), ModelError);
}

// Half floats are widened on load; F32 at an odd offset is copied rather than read misaligned.
TEST(SafeTensors, ReadsEveryDtypeAsFloat) {
    // The ranges leave byte 12 unused so that "odd" starts at 13; the block therefore needs 17
    // bytes. Spaces after the closing brace remain valid JSON.
    QByteArray header = R"({"__metadata__":{"format":"pt"},
        "half":{"dtype":"F16","shape":[4],"data_offsets":[0,8]},
        "brain":{"dtype":"BF16","shape":[2],"data_offsets":[8,12]},
        "odd":{"dtype":"F32","shape":[1,1],"data_offsets":[13,17]}})";
    while (header.size() % 8) header.append(' ');  // the data starts aligned, so "odd" is not
    QByteArray file = safetensorsWithHeader(header, 17);
    char* data = file.data() + 8 + header.size();
    const std::uint16_t halves[] = {0x3c00, 0xc000, 0x0001, 0x7c00};  // 1, −2, smallest subnormal, ∞
    // BF16 is the upper half of a 32-bit float, so 0xc0a0 widens to 0xc0a00000, which is -5.
    const std::uint16_t brains[] = {0x3f80, 0xc0a0};                   // 1, −5
    const float odd = 0.25f;
    std::memcpy(data, halves, 8);
    std::memcpy(data + 8, brains, 4);
    std::memcpy(data + 13, &odd, 4);
    const SafeTensors tensors = SafeTensors::fromBytes(asBytes(file));

    const Tensor half = tensors.tensor("half", {4});
    // Exact comparison is right here, since each half float has an exact 32-bit value.
    EXPECT_EQ(half.data[0], 1.0f);
    EXPECT_EQ(half.data[1], -2.0f);
    EXPECT_EQ(half.data[2], std::ldexp(1.0f, -24));
    EXPECT_TRUE(std::isinf(half.data[3]));
    const Tensor brain = tensors.tensor("brain", {2});
    EXPECT_EQ(brain.data[0], 1.0f);
    EXPECT_EQ(brain.data[1], -5.0f);
    EXPECT_EQ(tensors.tensor("odd", {1, 1}).data[0], 0.25f);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(tensors.tensor("odd").data) % alignof(float), 0u);

    EXPECT_FALSE(tensors.contains("__metadata__"));
    // One element either way, but the shape has to match in rank too: [1] is not [1,1]. The call
    // without a shape, as above, accepts the stored one.
    EXPECT_THROW(tensors.tensor("odd", {1}), ModelError);
    EXPECT_THROW(tensors.tensor("missing"), ModelError);
}

}  // namespace
}  // namespace sorane::whisper
