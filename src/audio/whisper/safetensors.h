#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

class QString;

namespace sorane::whisper {

// One tensor of a safetensors file, as float32: mapped in place when the file holds F32 at an
// aligned offset, converted into memory of its own when it holds F16 or BF16.
struct Tensor {
    std::vector<std::int64_t> shape;
    const float* data = nullptr;
    std::size_t elements = 0;
};

// A safetensors file: an 8-byte little-endian header length, a JSON header naming every
// tensor's dtype, shape and byte range, then the bytes. Every range is checked against the file
// when it is opened, so a header that lies gives ModelError instead of a read out of bounds.
class SafeTensors {
public:
    // Maps the file. Throws ModelError.
    static SafeTensors open(const QString& path);
    // Reads tensors from bytes that outlive the result. Throws ModelError.
    static SafeTensors fromBytes(std::span<const std::byte> bytes);

    SafeTensors(SafeTensors&&) noexcept;
    SafeTensors& operator=(SafeTensors&&) noexcept;
    ~SafeTensors();

    bool contains(const std::string& name) const;
    std::vector<std::string> names() const;
    // The tensor of that name with exactly that shape. Throws ModelError when it is missing or
    // shaped otherwise.
    Tensor tensor(const std::string& name, std::span<const std::int64_t> shape) const;
    Tensor tensor(const std::string& name, std::initializer_list<std::int64_t> shape) const {
        return tensor(name, std::span(shape.begin(), shape.size()));
    }
    // The tensor of that name with whatever shape it has. Throws ModelError when missing.
    Tensor tensor(const std::string& name) const;

private:
    struct Entry {
        enum class Type { F32, F16, BF16 } type;
        std::vector<std::int64_t> shape;
        std::size_t begin = 0;  // byte offsets into the file
        std::size_t elements = 0;
    };
    struct Mapping;
    SafeTensors() = default;
    void parse();

    std::unique_ptr<Mapping> mapping_;
    std::span<const std::byte> bytes_;
    std::map<std::string, Entry> entries_;
    // Converted tensors, made on first use; the pointers handed out stay valid.
    mutable std::map<std::string, std::unique_ptr<float[]>> converted_;
};

}  // namespace sorane::whisper
