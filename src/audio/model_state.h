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
    // A download that has come this far; totalBytes 0 while the size is not known.
    static ModelState installing(qint64 doneBytes, qint64 totalBytes) {
        ModelState state(Case::installing);
        state.doneBytes_ = doneBytes;
        state.totalBytes_ = totalBytes;
        return state;
    }
    static ModelState installed() { return ModelState(Case::installed); }
    static ModelState failed(QString message) { return ModelState(Case::failed, std::move(message)); }

    Case kind() const { return case_; }
    // Set only for failed.
    const QString& message() const { return message_; }
    // Set only for installing.
    qint64 doneBytes() const { return doneBytes_; }
    qint64 totalBytes() const { return totalBytes_; }

    bool operator==(const ModelState& other) const {
        return case_ == other.case_ && (case_ != Case::failed || message_ == other.message_) &&
               doneBytes_ == other.doneBytes_ && totalBytes_ == other.totalBytes_;
    }

private:
    explicit ModelState(Case c, QString message = {}) : case_(c), message_(std::move(message)) {}
    Case case_;
    QString message_;
    qint64 doneBytes_ = 0;
    qint64 totalBytes_ = 0;
};

// "取得しています… 312 / 967 MB" while a download's size is known.
QString modelStateText(const ModelState& state);
// Bytes as whole megabytes (10^6), as the hub gives sizes: "967 MB".
QString megabytesText(qint64 bytes);

}  // namespace sorane
