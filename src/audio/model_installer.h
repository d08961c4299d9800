#pragma once

#include "audio/model_catalog.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <functional>

namespace sorane {

// How far an installation has come, for the screens. Lives on the thread that installs.
class ModelInstallProgress : public QObject {
    Q_OBJECT
    Q_PROPERTY(double fraction READ fraction NOTIFY fractionChanged)
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
public:
    using QObject::QObject;
    // 0 to 1 of the package's bytes received.
    double fraction() const { return fraction_; }
    bool active() const { return active_; }
    void setFraction(double fraction);
    void setActive(bool active);

Q_SIGNALS:
    void fractionChanged();
    void activeChanged();

private:
    double fraction_ = 0;
    bool active_ = false;
};

// Downloads the package (http, https or file addresses), checks its size and SHA-256, unpacks
// it into a temporary folder inside modelsDir and renames it to modelsDir/<locale>. Any failure
// throws VoiceInputError and leaves modelsDir as it was. isModel tells a usable model folder.
QCoro::Task<> installModelPackage(ModelPackage package, QString modelsDir,
                                  std::function<bool(const QString& folder)> isModel,
                                  ModelInstallProgress* progress = nullptr);

}  // namespace sorane
