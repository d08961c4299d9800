#pragma once

#include "platform/desktop_services.h"

#include <QProcessEnvironment>
#include <QStringList>

#include <functional>

namespace sorane {

// The settings pages the application opens by address, as the desktop's own settings tool shows
// them: GNOME Settings panels or KDE System Settings modules, chosen by XDG_CURRENT_DESKTOP. Other
// addresses with a scheme go to xdg-open.
class LinuxDesktopSettings final : public DesktopSettings {
public:
    enum class Page { microphone, accessibility, keyboard };

    // Starts a program without waiting for it; false when it could not be started.
    using Start = std::function<bool(const QString& program, const QStringList& arguments)>;

    struct Options {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        Start start;  // empty: QProcess::startDetached
        // Finds a program on the PATH; empty: QStandardPaths::findExecutable.
        std::function<QString(const QString& name)> findProgram;
    };

    LinuxDesktopSettings();
    explicit LinuxDesktopSettings(Options options);

    bool open(const QString& address) override;

    // The page an address of the screens names, if any.
    static std::optional<Page> pageFor(const QString& address);
    // The program and arguments that show the page on the given desktop list ("ubuntu:GNOME");
    // nothing for a desktop we do not know.
    static std::optional<QStringList> commandFor(Page page, const QString& currentDesktop);

private:
    Options options_;
};

}  // namespace sorane
