#pragma once

#include "vocabulary/vocabulary.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <utility>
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

// Writes csvData atomically into "vocabulary-export" of the temporary directory; the file's path,
// or nullopt when the folder or the file could not be written.
std::optional<QString> writeExportFile(const VocabularyCSVFile& file, const QString& temporaryDirectory = {});

// UTF-16 by byte-order mark, strict UTF-8, code page 932, Shift_JIS, then UTF-8 with U+FFFD.
QString decodeCSVText(const QByteArray& bytes);
// Rows of fields, read per user-perceived character.
std::vector<std::vector<QString>> parseCSV(const QString& text, QChar separator);
// (heard, written) pairs of any bytes, in file order; a known header in the first row is dropped.
std::vector<CSVPair> readCSVPairs(const QByteArray& bytes);

// The dictionary page's texts.
extern const QString unreadableFileMessage;
QString importMessage(const ImportCounts& counts);

// The page's import of one file: reads it, imports through the model (one save, one notification)
// and answers the message to show.
QString importCSVFile(MacVocabulary& vocabulary, const QString& path, ReferenceSeconds now);

}  // namespace sorane
