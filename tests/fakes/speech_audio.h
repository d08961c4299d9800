#pragma once

// Speech for tests and benchmarks: flite's 16-bit mono WAV files, read into samples, and the
// word error of what was heard.
// Header-only so that the benchmarks can use it without the test libraries.

#include "core/audio_buffer.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace sorane::testing {

// 16-bit mono speech, as flite makes it.
struct Speech {
    int rate = 0;
    std::vector<std::int16_t> samples;
    double seconds() const { return rate ? double(samples.size()) / rate : 0; }
};

// The samples of a 16-bit PCM WAV file; nullopt for anything else.
inline std::optional<Speech> readWav(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    auto u32 = [&](qsizetype at) {
        std::uint32_t v;
        std::memcpy(&v, bytes.constData() + at, 4);
        return v;
    };
    auto u16 = [&](qsizetype at) {
        std::uint16_t v;
        std::memcpy(&v, bytes.constData() + at, 2);
        return v;
    };
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") return std::nullopt;
    Speech speech;
    int channels = 0, bits = 0;
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        const qsizetype size = u32(at + 4);
        const qsizetype body = at + 8;
        if (body + size > bytes.size()) break;
        if (id == "fmt " && size >= 16) {
            channels = u16(body + 2);
            speech.rate = int(u32(body + 4));
            bits = u16(body + 14);
        } else if (id == "data" && channels == 1 && bits == 16) {
            speech.samples.resize(std::size_t(size / 2));
            std::memcpy(speech.samples.data(), bytes.constData() + body, speech.samples.size() * 2);
            return speech;
        }
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

// English speech from flite's 16 kHz voice; nullopt when flite is missing.
inline std::optional<Speech> synthesizeSpeech(const QString& text, const QString& directory) {
    const QString flite = QStandardPaths::findExecutable(QStringLiteral("flite"));
    if (flite.isEmpty()) return std::nullopt;
    const QString wav = directory + QStringLiteral("/speech-%1.wav").arg(QRandomGenerator::global()->generate());
    QProcess process;
    process.start(flite, {QStringLiteral("-voice"), QStringLiteral("slt"), QStringLiteral("-t"), text, QStringLiteral("-o"), wav});
    if (!process.waitForFinished(20000) || process.exitCode() != 0) return std::nullopt;
    return readWav(wav);
}

// The samples as the float audio the capture hands on.
inline AudioBuffer toAudioBuffer(const Speech& speech) {
    AudioBuffer buffer = AudioBuffer::make({double(speech.rate), 1}, static_cast<std::uint32_t>(speech.samples.size()));
    for (std::size_t i = 0; i < speech.samples.size(); ++i) buffer.samples[i] = float(speech.samples[i]) / 32768.0f;
    return buffer;
}

// Word-level edit distance over the reference's word count, ignoring case.
inline double wordErrorRate(const QString& reference, const QString& hypothesis) {
    const QStringList ref = reference.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList hyp = hypothesis.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::vector<qsizetype> row(static_cast<std::size_t>(hyp.size() + 1));
    for (qsizetype j = 0; j <= hyp.size(); ++j) row[static_cast<std::size_t>(j)] = j;
    for (qsizetype i = 1; i <= ref.size(); ++i) {
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= hyp.size(); ++j) {
            const qsizetype above = row[static_cast<std::size_t>(j)];
            row[static_cast<std::size_t>(j)] = std::min({above + 1, row[static_cast<std::size_t>(j - 1)] + 1,
                                                         diagonal + (ref[i - 1] == hyp[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return ref.isEmpty() ? 0.0 : static_cast<double>(row.back()) / static_cast<double>(ref.size());
}

}  // namespace sorane::testing
