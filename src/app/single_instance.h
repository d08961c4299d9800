#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace sorane {

// One running application per user session: the first process owns a name on the session bus
// and serves Reopen there; a later start asks it to reopen instead of running a second copy.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.pelgo.brightfern.vuderoro.Application")

public:
    static constexpr char serviceName[] = "com.pelgo.brightfern.vuderoro";
    static constexpr char objectPath[] = "/com/pelgo/brightfern/vuderoro";
    static constexpr char interfaceName[] = "com.pelgo.brightfern.vuderoro.Application";

    enum class Outcome {
        first,     // this process owns the name and serves Reopen
        reopened,  // another process owns it and has been asked to reopen: end this one
        noBus,     // no session bus: run anyway, alone as far as anyone can tell
        failed,    // another process owns the name but did not answer
    };

    explicit SingleInstance(QDBusConnection bus, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Claims the name, or asks its owner to reopen. Logs what went wrong.
    Outcome claim(int replyTimeoutMs = 10000);

public Q_SLOTS:
    // Called over the bus by a later start.
    Q_SCRIPTABLE void Reopen();

Q_SIGNALS:
    void reopenRequested();

private:
    QDBusConnection bus_;
    bool objectRegistered_ = false;
    bool ownsName_ = false;
};

}  // namespace sorane
