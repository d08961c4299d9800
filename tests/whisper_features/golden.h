/*
 * Reads the stored reference files and clips for the tests. Each reader answers a file it can't
 * open with an empty value instead of an error, so a test has to check the size of what it got
 * before looping over it.
 */
#pragma once

// The reference results of tests/whisper/reference/make_golden_features.py.

#include "fakes/speech_audio.h"
#include "whisper_features/hub_cache.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstring>
#include <vector>

namespace sorane::testing {

inline QString testData(const QString& name) { return QStringLiteral(SORANE_TEST_DATA_DIR "/") + name; }

inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QJsonObject readJson(const QString& path) { return QJsonDocument::fromJson(readAll(path)).object(); }

// Little-endian float32 values.
inline std::vector<float> readFloats(const QString& path) {
    const QByteArray bytes = readAll(path);
    // Rounds down to whole floats, so stray bytes at the end are dropped.
    std::vector<float> values(static_cast<std::size_t>(bytes.size()) / sizeof(float));
    std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(float));
    return values;
}

// The samples of a 16-bit clip as the reference reads them: s / 32768.
inline std::vector<float> readClip(const QString& path) {
    std::vector<float> samples;
    if (const auto speech = readWav(path)) {
        // Dividing by 32768 maps -32768 to exactly -1, while 32767 stays just below 1.
        for (std::int16_t s : speech->samples)
            samples.push_back(static_cast<float>(s) / 32768.0f);
    }
    return samples;
}

}  // namespace sorane::testing
