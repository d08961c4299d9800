#pragma once

// Collects the QML engine's warnings (binding errors, undefined properties, failed loads) while
// it lives, so that a page that draws but misbehaves in its bindings fails its test.

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

namespace sorane::testing {

class QmlWarnings {
public:
    QmlWarnings() {
        std::lock_guard lock(mutex());
        current() = this;
        previous_ = qInstallMessageHandler(&QmlWarnings::handle);
    }
    ~QmlWarnings() {
        std::lock_guard lock(mutex());
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    QStringList lines() const {
        std::lock_guard lock(mutex());
        return lines_;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        std::lock_guard lock(mutex());
        QmlWarnings* self = current();
        if (self && type != QtDebugMsg && type != QtInfoMsg &&
            (message.contains(QStringLiteral(".qml:")) || QString::fromLatin1(context.category).startsWith(QStringLiteral("qt.qml"))))
            self->lines_ << message;
        if (self && self->previous_) self->previous_(type, context, message);
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static QmlWarnings*& current() {
        static QmlWarnings* c = nullptr;
        return c;
    }

    QtMessageHandler previous_ = nullptr;
    QStringList lines_;
};

}  // namespace sorane::testing
