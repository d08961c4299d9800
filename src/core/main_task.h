#pragma once

#include <QObject>
#include <qcoro/qcorotask.h>

#include <functional>

namespace sorane {

// Starts a main-thread task from a key handler, a menu item or another thread: body runs on
// context's thread in a later turn of its event loop, and the task is kept until it ends.
// Nothing runs when context is gone by then. The task must not outlive what it touches: give
// it a context that owns (or outlives) everything body captures.
//
//     spawnMainTask(&model, [&model, action] { return model.controller().handle(action); });
void spawnMainTask(QObject* context, std::function<QCoro::Task<>()> body);

}  // namespace sorane
