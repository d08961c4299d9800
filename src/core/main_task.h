#pragma once

#include <QObject>
#include <qcoro/qcorotask.h>

#include <functional>

namespace sorane {

// Starts a main-thread task from a key handler, a menu item or another thread: body runs on
// context's thread in a later turn of its event loop, and the task is kept until it ends.
// Nothing runs when context is gone by then.
void spawnMainTask(QObject* context, std::function<QCoro::Task<>()> body);

}  // namespace sorane
