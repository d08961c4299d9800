#pragma once

#include <QString>

namespace sorane {

// A file shipped with the application: data/<relative> in the source tree, installed as
// share/sorane/<relative>. The installed copy beside the executable's tree wins; from a build
// folder the source tree's copy is used. Empty when neither exists.
QString shippedDataFile(const QString& relative);

// The same, for the executable at executablePath.
QString shippedDataFile(const QString& relative, const QString& executablePath);

}  // namespace sorane
