/*
 * Opens a safetensors file, checks its header and hands out tensors as float32. Both ways in, a
 * mapped file or bytes held by the caller, set bytes_ and then run parse(), which fills entries_
 * or throws. tensor() later relies on those checks and reads without testing bounds again. Its
 * result either points straight into the bytes or into a converted copy kept in converted_, so a
 * Tensor must not outlive the SafeTensors or the bytes behind it.
 */
#include "audio/whisper/safetensors.h"

#include "audio/whisper/model_error.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace sorane::whisper {

namespace {

// Far above any header a real model has (a few hundred kB), far below what would hurt to parse.
constexpr std::uint64_t maxHeaderBytes = 64 << 20;
// Exactly representable in a JSON number read as a double.
constexpr double maxJsonInteger = 9007199254740992.0;

[[noreturn]] void damaged(const QString& detail) {
    throw ModelError(QStringLiteral("モデルのファイルが壊れています(%1)").arg(detail));
}

std::uint64_t jsonSize(const QJsonValue& value, const QString& what) {
    // The default of -1 covers a missing value. Above 2^53 a double can no longer tell
    // neighbouring integers apart, so such sizes are refused rather than rounded.
    const double v = value.toDouble(-1);
    if (!value.isDouble() || v < 0 || v > maxJsonInteger || v != std::floor(v)) damaged(what);
    return std::uint64_t(v);
}

// Widens an IEEE half to a float by moving the sign, exponent and mantissa to their new places.
// Every half value has an exact float, so nothing is rounded.
float halfToFloat(std::uint16_t h) {
    const std::uint32_t sign = std::uint32_t(h & 0x8000) << 16;
    std::uint32_t exponent = (h >> 10) & 0x1f;
    std::uint32_t mantissa = h & 0x3ff;
    std::uint32_t bits;
    if (exponent == 0x1f) {
        // Infinity and NaN keep an exponent of all ones; a NaN also keeps its mantissa bits.
        bits = sign | 0x7f800000 | (mantissa << 13);
    } else if (exponent != 0) {
        // The exponent bias grows from 15 to 127, hence 112. 0x3C00 has exponent 15, which becomes
        // 127, and the result is 1.0.
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {  // subnormal: normalise
        // 113 is the exponent of the smallest normal half, 1 + 112. The loop shifts until the
        // implicit leading bit appears: mantissa 1 takes ten shifts, the exponent ends at 103, and
        // the value is 2^-24.
        exponent = 113;
        while (!(mantissa & 0x400)) {
            mantissa <<= 1;
            --exponent;
        }
        bits = sign | (exponent << 23) | ((mantissa & 0x3ff) << 13);
    }
    return std::bit_cast<float>(bits);
}

}  // namespace

// Owns the mapped memory and unmaps it when destroyed. MAP_FAILED marks a mapping that was not
// made, so the object can exist before mmap succeeds.
struct SafeTensors::Mapping {
    void* address = MAP_FAILED;
    std::size_t size = 0;
    ~Mapping() {
        if (address != MAP_FAILED) munmap(address, size);
    }
};

// The moves and the destructor are defined here because unique_ptr needs the complete Mapping
// type, which the header only declares. A move leaves the mapped memory and the converted arrays
// at their addresses, so tensors handed out earlier stay valid as long as the new owner lives.
SafeTensors::SafeTensors(SafeTensors&&) noexcept = default;
SafeTensors& SafeTensors::operator=(SafeTensors&&) noexcept = default;
SafeTensors::~SafeTensors() = default;

SafeTensors SafeTensors::open(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ModelError(QStringLiteral("モデルのファイルがありません(%1)").arg(path));
    struct stat status{};
    // Anything shorter than the 8-byte length field is no safetensors file. This also keeps an
    // empty file away from mmap, which refuses a length of zero.
    if (fstat(fd, &status) != 0 || status.st_size < 8) {
        ::close(fd);
        damaged(QStringLiteral("短すぎます"));
    }
    auto mapping = std::make_unique<Mapping>();
    mapping->size = std::size_t(status.st_size);
    // The mapping stays valid after the descriptor is closed, so the descriptor can go right after
    // this call whether it worked or not.
    mapping->address = mmap(nullptr, mapping->size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapping->address == MAP_FAILED) throw ModelError(QStringLiteral("モデルのファイルを読めません(%1)").arg(path));
    SafeTensors file;
    // Taken before mapping is moved from, which leaves it null.
    file.bytes_ = {static_cast<const std::byte*>(mapping->address), mapping->size};
    file.mapping_ = std::move(mapping);
    // If this throws, the local file is destroyed and its Mapping unmaps the memory.
    file.parse();
    return file;
}

SafeTensors SafeTensors::fromBytes(std::span<const std::byte> bytes) {
    SafeTensors file;
    file.bytes_ = bytes;
    file.parse();
    return file;
}

void SafeTensors::parse() {
    if (bytes_.size() < 8) damaged(QStringLiteral("短すぎます"));
    std::uint64_t headerBytes = 0;
    // Copied rather than read through a pointer, as bytes from a caller may start at any address.
    std::memcpy(&headerBytes, bytes_.data(), 8);
    // The 8 is subtracted from the size, which is at least 8 here, instead of being added to
    // headerBytes, which could wrap around for a huge value.
    if (headerBytes == 0 || headerBytes > maxHeaderBytes || headerBytes > bytes_.size() - 8)
        damaged(QStringLiteral("見出しの長さ"));
    // fromRawData does not copy. The header is used just within this function, while the bytes are
    // still there.
    const auto header = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes_.data() + 8), qsizetype(headerBytes));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(header, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) damaged(QStringLiteral("見出しが JSON ではありません"));

    // The data_offsets in the header count from the end of the header, not from the start of the
    // file.
    const std::size_t dataBegin = 8 + std::size_t(headerBytes);
    const std::size_t dataBytes = bytes_.size() - dataBegin;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    const QJsonObject tensors = document.object();
    for (auto it = tensors.begin(); it != tensors.end(); ++it) {
        if (it.key() == QLatin1String("__metadata__")) continue;
        const QString name = it.key();
        const QJsonObject info = it.value().toObject();
        Entry entry{};
        const QString dtype = info.value(QLatin1String("dtype")).toString();
        std::size_t elementBytes = 0;
        if (dtype == QLatin1String("F32")) {
            entry.type = Entry::Type::F32;
            elementBytes = 4;
        } else if (dtype == QLatin1String("F16")) {
            entry.type = Entry::Type::F16;
            elementBytes = 2;
        } else if (dtype == QLatin1String("BF16")) {
            entry.type = Entry::Type::BF16;
            elementBytes = 2;
        } else {
            damaged(QStringLiteral("%1 の型 %2").arg(name, dtype.isEmpty() ? QStringLiteral("なし") : dtype));
        }
        const QJsonValue shape = info.value(QLatin1String("shape"));
        // An empty shape is allowed and means a scalar with one element.
        if (!shape.isArray() || shape.toArray().size() > 8) damaged(QStringLiteral("%1 の形").arg(name));
        std::uint64_t elements = 1;
        for (const QJsonValue& dimension : shape.toArray()) {
            const std::uint64_t d = jsonSize(dimension, QStringLiteral("%1 の形").arg(name));
            // Dividing the limit keeps the product from overflowing before it is tested. A
            // dimension of 0 skips the division and makes the tensor empty.
            if (d != 0 && elements > (std::uint64_t(1) << 62) / d) damaged(QStringLiteral("%1 の形").arg(name));
            elements *= d;
            entry.shape.push_back(std::int64_t(d));
        }
        const QJsonArray offsets = info.value(QLatin1String("data_offsets")).toArray();
        if (offsets.size() != 2) damaged(QStringLiteral("%1 の位置").arg(name));
        const std::uint64_t begin = jsonSize(offsets[0], QStringLiteral("%1 の位置").arg(name));
        const std::uint64_t end = jsonSize(offsets[1], QStringLiteral("%1 の位置").arg(name));
        // The byte count is divided, not the element count multiplied, so nothing can overflow.
        // For F16 with shape [2, 3], 12 bytes give 6 elements and pass; 13 bytes also divide to 6,
        // and the remainder is what refuses them.
        if (begin > end || end > dataBytes || (end - begin) / elementBytes != elements || (end - begin) % elementBytes)
            damaged(QStringLiteral("%1 の位置").arg(name));
        // Turned into an offset from the start of the whole file, which is how tensor() uses it.
        entry.begin = dataBegin + std::size_t(begin);
        entry.elements = std::size_t(elements);
        // Empty tensors take no bytes and cannot overlap, so they stay out of the test below.
        if (end > begin) ranges.emplace_back(std::size_t(begin), std::size_t(end));
        entries_.emplace(name.toStdString(), std::move(entry));
    }
    // Once sorted by start, comparing neighbours is enough: if any two ranges overlap, some
    // neighbouring pair does too. 0-8 and 8-12 pass, 0-8 and 4-12 do not. Gaps between ranges are
    // accepted.
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].first < ranges[i - 1].second) damaged(QStringLiteral("重なったテンソル"));
}

bool SafeTensors::contains(const std::string& name) const { return entries_.contains(name); }

std::vector<std::string> SafeTensors::names() const {
    std::vector<std::string> names;
    for (const auto& [name, entry] : entries_) names.push_back(name);
    return names;
}

Tensor SafeTensors::tensor(const std::string& name) const {
    const auto it = entries_.find(name);
    if (it == entries_.end())
        throw ModelError(QStringLiteral("モデルのファイルに %1 がありません").arg(QString::fromStdString(name)));
    const Entry& entry = it->second;
    Tensor tensor{entry.shape, nullptr, entry.elements};
    const std::byte* source = bytes_.data() + entry.begin;
    // The alignment depends on the header length and on where the bytes begin, so even F32 data
    // can miss it and take the copying path below.
    if (entry.type == Entry::Type::F32 && reinterpret_cast<std::uintptr_t>(source) % alignof(float) == 0) {
        tensor.data = reinterpret_cast<const float*>(source);
        return tensor;
    }
    // A name asked for the first time gets a null entry here and is converted; later calls reuse
    // the same array.
    auto& converted = converted_[name];
    if (!converted) {
        converted = std::make_unique<float[]>(std::max<std::size_t>(entry.elements, 1));
        for (std::size_t i = 0; i < entry.elements; ++i) {
            if (entry.type == Entry::Type::F32) {
                std::memcpy(&converted[i], source + 4 * i, 4);
                continue;
            }
            std::uint16_t half;
            std::memcpy(&half, source + 2 * i, 2);
            // BF16 is the upper half of a float32, so a shift is the whole conversion: 0x3F80
            // becomes 0x3F800000, which is 1.0.
            converted[i] = entry.type == Entry::Type::F16 ? halfToFloat(half)
                                                          : std::bit_cast<float>(std::uint32_t(half) << 16);
        }
    }
    tensor.data = converted.get();
    return tensor;
}

Tensor SafeTensors::tensor(const std::string& name, std::span<const std::int64_t> shape) const {
    Tensor t = tensor(name);
    // With both ends given, equal also compares the number of dimensions, so [2, 3] does not match
    // [2, 3, 1].
    if (!std::equal(t.shape.begin(), t.shape.end(), shape.begin(), shape.end())) {
        QStringList want, have;
        for (auto d : shape) want << QString::number(d);
        for (auto d : t.shape) have << QString::number(d);
        throw ModelError(QStringLiteral("モデルの %1 の形が違います(%2 のはずが %3)")
                             .arg(QString::fromStdString(name), want.join(u'×'), have.join(u'×')));
    }
    return t;
}

}  // namespace sorane::whisper
