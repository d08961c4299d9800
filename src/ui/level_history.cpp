#include "ui/level_history.h"

#include <algorithm>
#include <cmath>

namespace sorane {

LevelHistory::LevelHistory(QObject* parent) : QObject(parent), values_(length, 0.0) {}

void LevelHistory::setValues(QList<qreal> values) {
    if (values == values_) return;
    values_ = std::move(values);
    Q_EMIT valuesChanged();
}

void LevelHistory::reset() { setValues(QList<qreal>(length, 0.0)); }

void LevelHistory::push(double value) {
    // A sample that is no number draws as silence rather than poisoning the decay.
    if (!std::isfinite(value)) value = 0;
    if (!values_.isEmpty() && value < values_.last()) value = std::max(value, decay * values_.last());
    if (values_.isEmpty() && value < 0) value = 0;
    QList<qreal> next = values_;
    next.append(value);
    while (next.size() > length) next.removeFirst();
    setValues(std::move(next));
}

}  // namespace sorane
