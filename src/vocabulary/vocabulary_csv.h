#pragma once

#include "vocabulary/vocabulary.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace sorane {

class MacVocabulary;

using CSVPair = std::pair<QString, QString>;

// The export document: the entries to write, the column titles and the suggested file name.
struct VocabularyCSVFile {
    std::vector<VocabularyEntry> entries;
    std::pair<QString, QString> header;
    QString fileName;

    // The dictionary page's document: entries newest first (stable), header ("元の言葉", "表記").
    static VocabularyCSVFile forEntries(const std::vector<VocabularyEntry>& entries, const QDateTime& now,
                                        const QTimeZone& zone = QTimeZone::systemTimeZone());

    // UTF-8 with a byte-order mark, CR LF line ends.
    QByteArray csvData() const;
};

// Header rows recognised on import, lower-cased and joined with "|".
extern const std::vector<QString> knownHeaders;

QString csvEscape(const QString& field);

// "Sorane_" + title + "_" + yyyy-MM-dd in the given zone + ".csv".
QString exportFileName(const QString& title, const QDateTime& date, const QTimeZone& zone = QTimeZone::systemTimeZone());

// Writes csv to the path the user chose, whole or not at all: a private temporary file beside it,
// every write and the flush to disk checked, then renamed over the path. The file is left 0600. A
// symbolic link at the path is refused, and the rename replaces rather than follows one that
// appears meanwhile. Answers nullopt on success, otherwise the text to show (and logs the cause).
std::optional<QString> writeExportFile(const QString& path, const QByteArray& csv);
extern const QString exportLinkMessage;
extern const QString exportFailedMessage;

// UTF-16 by byte-order mark, strict UTF-8, code page 932 as Windows reads it, Shift_JIS, then UTF-8
// with U+FFFD.
QString decodeCSVText(const QByteArray& bytes);
// Rows of fields, read per user-perceived character.
std::vector<std::vector<QString>> parseCSV(const QString& text, QChar separator);
// (heard, written) pairs of any bytes, in file order; a known header in the first row is dropped.
std::vector<CSVPair> readCSVPairs(const QByteArray& bytes);

// The dictionary page's texts.
extern const QString unreadableFileMessage;
extern const QString tooLargeFileMessage;
// The import was read but the dictionary could not be saved; nothing was imported.
extern const QString importNotSavedMessage;
QString importMessage(const ImportCounts& counts);

// The largest file an import reads. A real dictionary of thousands of entries is a few hundred
// kilobytes; this much (about 75,000 short rows) already holds the main thread 0.3 s to read and
// 0.4 s for every save of the record, and four times as much would take seconds each.
inline constexpr qint64 largestImportFileBytes = 2 * 1024 * 1024;

// The bytes of a file picked for import, or the message to show instead: only a regular file of at
// most largestImportFileBytes is read, so a device or a pipe neither blocks nor fills memory.
std::variant<QByteArray, QString> readImportFile(const QString& path);

// The page's import of one file: reads it, imports through the model (one save, one notification)
// and answers the message to show.
QString importCSVFile(MacVocabulary& vocabulary, const QString& path, ReferenceSeconds now);

}  // namespace sorane
