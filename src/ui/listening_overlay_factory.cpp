// The model's overlay. Apart from the rest, so that only a program with the model links it.
#include "app/app_model.h"
#include "ui/listening_overlay.h"

namespace sorane {

std::unique_ptr<QObject> makeListeningOverlay(AppModel& model) {
    return makeDesktopListeningOverlay({model.settings(), model.controller(), model.defaults(), model.clock(),
                                        [&model] { return model.modelState().kind() != ModelState::Case::installed; }});
}

}  // namespace sorane
