#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace sorane {

// One running application per user session: the first process owns a name on the session bus
// and serves Reopen and ToggleDictation there; a later start asks it to reopen (or to start or
// stop a dictation, for a desktop shortcut) instead of running a second copy.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.pelgo.brightfern.vuderoro.Application")

public:
    static constexpr char serviceName[] = "com.pelgo.brightfern.vuderoro";
    static constexpr char objectPath[] = "/com/pelgo/brightfern/vuderoro";
    static constexpr char interfaceName[] = "com.pelgo.brightfern.vuderoro.Application";

    enum class Outcome {
        first,     // this process owns the name and serves Reopen
        reopened,  // another process owns it and has done what was asked: end this one
        noBus,     // no session bus: run anyway, alone as far as anyone can tell
        failed,    // another process owns the name but did not answer
    };

    explicit SingleInstance(QDBusConnection bus, QObject* parent = nullptr);
    ~SingleInstance() override;

    // What a later start asks of the running one.
    enum class Request { reopen, toggleDictation };

    // Claims the name, or asks its owner to do what the request says. Logs what went wrong.
    Outcome claim(int replyTimeoutMs = 10000, Request request = Request::reopen);

public Q_SLOTS:
    // Called over the bus by a later start.
    Q_SCRIPTABLE void Reopen();
    // Starts a dictation, or ends the one listening, as a tap of the trigger key does: for a
    // desktop shortcut where the key cannot be seen (a Wayland window has the focus).
    Q_SCRIPTABLE void ToggleDictation();

Q_SIGNALS:
    void reopenRequested();
    void toggleRequested();

private:
    QDBusConnection bus_;
    bool objectRegistered_ = false;
    bool ownsName_ = false;
};

}  // namespace sorane
