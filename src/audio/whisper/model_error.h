#pragma once

#include <QString>

#include <stdexcept>

namespace sorane::whisper {

// A model folder, file or download that cannot be used, in words a user can act on (Japanese).
class ModelError : public std::runtime_error {
public:
    explicit ModelError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

}  // namespace sorane::whisper
