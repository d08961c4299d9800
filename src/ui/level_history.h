#pragma once

#include <QList>
#include <QObject>
#include <QtQml/qqml.h>

namespace sorane {

// The microphone levels the waveform draws, oldest first, always `count` of them.
class LevelHistory : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the listening overlay.")
    Q_PROPERTY(QList<qreal> values READ values NOTIFY valuesChanged)
    Q_PROPERTY(int count READ count CONSTANT)

public:
    static constexpr int length = 22;
    // A falling level keeps at least this share of the previous one on each sample.
    static constexpr double decay = 0.6;

    explicit LevelHistory(QObject* parent = nullptr);

    const QList<qreal>& values() const { return values_; }
    int count() const { return length; }
    void setValues(QList<qreal> values);
    // Back to `count` zeros.
    void reset();
    // Appends one level; a fall is limited to 40 % per sample, so the bars settle smoothly.
    void push(double value);

Q_SIGNALS:
    void valuesChanged();

private:
    QList<qreal> values_;
};

}  // namespace sorane
