/*
 * A small value type that pairs one of five cases with a message. Instances come from the named
 * factories, since the constructor is private, and failed is the one factory that takes a message.
 */
#pragma once

#include <QString>

namespace sorane {

// The speech model of the selected language, as the screens show it.
class ModelState {
public:
    enum class Case { checking, missing, installing, installed, failed };

    static ModelState checking() { return ModelState(Case::checking); }
    static ModelState missing() { return ModelState(Case::missing); }
    static ModelState installing() { return ModelState(Case::installing); }
    static ModelState installed() { return ModelState(Case::installed); }
    static ModelState failed(QString message) { return ModelState(Case::failed, std::move(message)); }

    Case kind() const { return case_; }
    // Set only for failed.
    const QString& message() const { return message_; }

    // The message matters for failed alone: failed("a") differs from failed("b"), while two
    // missing states are equal.
    bool operator==(const ModelState& other) const {
        return case_ == other.case_ && (case_ != Case::failed || message_ == other.message_);
    }

private:
    explicit ModelState(Case c, QString message = {}) : case_(c), message_(std::move(message)) {}
    Case case_;
    QString message_;
};

QString modelStateText(const ModelState& state);

}  // namespace sorane
