#pragma once

namespace sorane {

// Our windows are flat drawings: the software scene graph draws them at a fraction of the cost
// of a software OpenGL, which is what most X servers without a GPU driver give. QT_QUICK_BACKEND
// still chooses another. Call before the application object is made.
void useSoftwareSceneGraph();

}  // namespace sorane
