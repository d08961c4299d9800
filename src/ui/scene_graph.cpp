/*
 * Selects Qt Quick's software renderer unless the QT_QUICK_BACKEND environment variable is set and
 * non-empty.
 */
#include "ui/scene_graph.h"

#include <QQuickWindow>
#include <QtGlobal>

namespace sorane {

void useSoftwareSceneGraph() {
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

}  // namespace sorane
