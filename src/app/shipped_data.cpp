/*
 * Looks for a shipped file by trying candidate paths in order and returning the first that is a
 * regular file.
 */
#include "app/shipped_data.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace sorane {

QString shippedDataFile(const QString& relative, const QString& executablePath) {
    QStringList candidates;
    if (!executablePath.isEmpty())
        candidates << QFileInfo(executablePath).absoluteDir().absoluteFilePath(QStringLiteral("../share/sorane/") + relative);
#ifdef SORANE_DATA_DIR
    candidates << QStringLiteral(SORANE_DATA_DIR "/") + relative;
#endif
    // For /usr/bin/app the first candidate cleans up to /usr/share/sorane/<relative>.
    for (const QString& candidate : candidates)
        if (QFileInfo(candidate).isFile()) return QDir::cleanPath(candidate);
    return {};
}

QString shippedDataFile(const QString& relative) {
    // The Linux link to the running binary, so the result does not depend on the working
    // directory.
    return shippedDataFile(relative, QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
}

}  // namespace sorane
