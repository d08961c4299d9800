#pragma once

#include "platform/input_method.h"

#include <QDBusConnection>
#include <QObject>
#include <QProcessEnvironment>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QProcess;

namespace sorane {

// IBus, which lets only an engine commit: our engine (sorane-ibus-engine, from the component
// file installed with Sorane) is switched on for the commit and the user's engine back on after
// it. Talks to the daemon on its own bus, found through IBUS_ADDRESS or `ibus address`.
class IBusInputMethod final : public QObject, public InputMethod {
    Q_OBJECT

public:
    static constexpr char engineName[] = "sorane";
    static constexpr char engineService[] = "com.pelgo.brightfern.vuderoro.IBus";
    static constexpr char objectPath[] = "/com/pelgo/brightfern/vuderoro";
    static constexpr char interfaceName[] = "com.pelgo.brightfern.vuderoro.InputMethod";

    struct Options {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Each call's; the first switch to our engine waits for the daemon to start its program.
        std::chrono::milliseconds timeout{3000};
    };

    explicit IBusInputMethod(Options options);
    ~IBusInputMethod() override;

    QCoro::Task<CommitAnswer> commit(QString text) override;

    // The daemon's address, or empty when no daemon runs in this session.
    static QCoro::Task<QString> daemonAddress(QProcessEnvironment environment);

    // Connects now, so that an unconfirmed entry the user starts from here on is seen; commit()
    // connects by itself otherwise. False when no daemon answers.
    QCoro::Task<bool> connectToDaemon();
    // The same without waiting.
    void startWatching();

private Q_SLOTS:
    void preeditUpdated(const QDBusMessage& message);
    void preeditShown(const QDBusMessage& message);
    void preeditHidden(const QDBusMessage& message);

private:
    struct Preedit {
        bool hasText = false;
        bool visible = false;
    };

    QCoro::Task<CommitAnswer> commitThroughEngine(QDBusConnection bus, QString text);
    void watchPreedits(QDBusConnection& bus);
    // The bus signals watchPreedits() hooks to our slots: member and slot.
    static std::vector<std::pair<const char*, const char*>> preeditHooks();
    void disconnectFromDaemon();
    bool connectTo(const QString& address);
    static QString addressFrom(QProcess& lookup);

    Options options_;
    QString connectionName_;
    std::optional<QDBusConnection> bus_;
    std::unique_ptr<QProcess> lookup_;
    // The daemon tells each client its engine's unconfirmed text; it tells no one else, so we
    // listen in. By input context path.
    std::map<QString, Preedit> preedits_;
    bool committing_ = false;
};

}  // namespace sorane
