#pragma once

// Where the running application folder lies, and moving it into an Applications folder.
//
// The application folder is the installed, relocatable tree that holds bin/sorane and share/
// (what `cmake --install` and the .tar.gz give). It counts as translocated when it runs from a
// place where a desktop's permissions and autostart would not stick: a temporary folder, the
// download folder, or a read-only or removable mount. There is no hidden copy on Linux, so the
// original location is that folder itself.
//
// Every effect on the system goes through `Platform`, whose members are function values, so that
// tests run the whole move in temporary folders without starting or ending anything real.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace sorane::AppLocation {

// The failures of the move that are not file-system errors.
enum class MoveError { originalNotFound, noWritableFolder, otherAppExists };

// The Japanese text shown and logged for each case.
QString description(MoveError error);

// A failed move: a MoveError case, or (error empty) the file system's own text.
struct MoveFailure {
    std::optional<MoveError> error;
    QString description;
};

struct MountFacts {
    bool readOnly = false;
    bool removable = false;
};

// Called after a successful move and before the relaunch with the new bin/sorane, so that the
// application can point its login item (the XDG autostart entry) at the new place.
using MovedHook = std::function<void(const QString& newExecutable)>;

struct Platform {
    // The running executable with links resolved (/proc/self/exe).
    std::function<QString()> executablePath;
    // The launch arguments, program name first.
    std::function<QStringList()> arguments;
    // /tmp, /var/tmp and $TMPDIR.
    std::function<QStringList()> temporaryFolders;
    // The XDG download folder; empty when there is none.
    std::function<QString()> downloadFolder;
    std::function<MountFacts(const QString& path)> mountFacts;
    std::function<QString()> homeFolder;
    QString systemApplicationsFolder = QStringLiteral("/Applications");
    std::function<bool(const QString& path)> writable;
    // Whether the item at path may be removed (its folder is writable, sticky bit respected).
    std::function<bool(const QString& path)> deletable;
    // Moves the item to the freedesktop trash; on failure returns false and sets *error.
    std::function<bool(const QString& path, QString* error)> moveToTrash;
    // Starts a program detached from this process; false when it could not be started.
    std::function<bool(const QString& program, const QStringList& arguments)> startDetached;
    std::function<qint64()> processId;
    // Ends this application (the event loop quits; the process exits normally).
    std::function<void()> terminate;
    // Asks the desktop's file manager to show these file URIs selected; false when none answers.
    std::function<bool(const QStringList& uris)> showItems;
    // Opens a folder in the desktop's file manager.
    std::function<bool(const QString& folder)> openFolder;

    // The real system.
    static Platform system();
};

// The folder that holds bin/<executable> and share/; empty when the executable does not run
// from such a tree (a build folder, for example).
std::optional<QString> applicationFolder(const Platform& platform);

// Whether a folder lies in a temporary folder, the download folder, or on a read-only or
// removable mount. Trees of the system's package managers (/usr and the like) never do.
bool liesInTemporaryPlace(const QString& folder, const Platform& platform);

// "-simulateTranslocation" among the arguments, or the application folder lies in a temporary place.
bool detectTranslocation(const Platform& platform);

// detectTranslocation on the real system, computed on first use and kept for the process.
bool isTranslocated();

// The application folder when it lies in a temporary place, ignoring "-simulateTranslocation".
std::optional<QString> originalLocation(const Platform& platform = Platform::system());

// The identity of an application folder: the id of the one desktop entry in its
// share/applications. Empty when there is none or more than one. Never runs anything.
std::optional<QString> identity(const QString& folder);

// Moves (or copies, when the original cannot be removed) the application folder into an
// Applications folder, clears the download marks, calls `moved` and relaunches from the new place.
// Returns the failure; on success it returns nothing after asking the application to terminate.
std::optional<MoveFailure> moveAndRelaunch(const MovedHook& moved = {}, const Platform& platform = Platform::system());

// The relaunch script: waits for the process $1 to exit, then runs the folder $2's executable.
QString relaunchScript();

// Starts the relaunch shell for `folder` (or, failing that, its executable directly) and terminates.
void relaunch(const QString& folder, const Platform& platform = Platform::system());

// Opens the Applications folder and shows the original selected in the file manager, so that the
// user can move it by hand.
void revealOriginal(const Platform& platform = Platform::system());

// Facts of the system platform, exposed for tests.
namespace detail {
// The mount facts of path from /proc/self/mountinfo text and a /sys root.
MountFacts mountFactsFrom(const QString& path, const QByteArray& mountinfo, bool statReadOnly, const QString& sysRoot);
// The download folder named by a user-dirs.dirs text; empty when it names none.
QString downloadFolderFrom(const QByteArray& userDirs, const QString& home);
}  // namespace detail

}  // namespace sorane::AppLocation
