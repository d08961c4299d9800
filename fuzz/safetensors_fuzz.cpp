// Any bytes read as a safetensors file give tensors inside those bytes or ModelError, never a
// read out of bounds: every element of every tensor is read.
#include "audio/whisper/model_error.h"
#include "audio/whisper/safetensors.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto file = sorane::whisper::SafeTensors::fromBytes({reinterpret_cast<const std::byte*>(data), size});
        for (const std::string& name : file.names()) {
            const sorane::whisper::Tensor tensor = file.tensor(name);
            std::size_t elements = 1;
            for (std::int64_t d : tensor.shape) elements *= std::size_t(d);
            if (elements != tensor.elements) __builtin_trap();
            volatile float sum = 0;
            for (std::size_t i = 0; i < tensor.elements; ++i) sum = sum + tensor.data[i];
            if (file.tensor(name, tensor.shape).data != tensor.data) __builtin_trap();
        }
    } catch (const sorane::whisper::ModelError&) {
    }
    return 0;
}
