#pragma once

#include "core/clock.h"
#include "history/dictation_entry.h"
#include "platform/preferences.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

// The dictation history: one JSON file shared by every process of the application group.
// Each operation opens the file afresh; the file is the only shared state. Every change is
// made under an advisory lock beside the file, so two processes adding at once lose nothing.
namespace sorane::history {

inline constexpr int maxEntries = 2000;
inline constexpr char fileName[] = "dictation-history.json";
// Key of the switch in the group's shared preferences; set by other applications, read only.
inline constexpr char keepHistoryKey[] = "keepDictationHistory";

// Set at most once at start, before any other operation; replaces the container location.
void setFileURLOverride(std::optional<QString> path);
const std::optional<QString>& fileURLOverride();

// The group container: $XDG_DATA_HOME/group.com.pelgo.sorane, or ~/.local/share/...;
// absent when neither can be determined.
std::optional<QString> containerPath();
// The override, else the container with the file name; absent when there is no container.
std::optional<QString> fileURL();

// Missing, not a Boolean, or no readable store: true.
bool isEnabled(const Preferences& shared);

// The decoded file, or an empty list on any failure.
std::vector<DictationEntry> loadEntries();

// Every change below writes the file atomically (mode 0600) and posts the change notification
// only once the new file is in place. A change that could not be written is logged, leaves the
// old file as it was, posts nothing and answers false (or absent).

// Writes the list.
bool saveEntries(const std::vector<DictationEntry>& entries);
// Records the trimmed text at the front; absent when nothing is left after trimming, or when the
// entry could not be written.
std::optional<DictationEntry> add(const QString& text, const QDateTime& date);
inline std::optional<DictationEntry> add(const QString& text, TimePoint date) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    return add(text, QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
}
// The user's correction; equal to the text (canonically) means no correction. Unknown id:
// nothing is written or posted, and the answer is false.
bool setEditedText(const QUuid& id, const QString& text);
// Deletes every entry with that id; the file is rewritten even when none had it.
bool remove(const QUuid& id);
// Deletes the file and posts the change notification.
void removeAll();

// Where a file that could not be decoded is kept before a write replaces it:
// "dictation-history.json.unreadable-20261218T120440Z", with "-2", "-3"... after it when that
// name is taken already.
QString unreadableCopyPath(const QString& path, const QDateTime& now);

// Removes what saves killed halfway left beside the file. The application calls it at start.
void removeStaleSaveFiles();

}  // namespace sorane::history
