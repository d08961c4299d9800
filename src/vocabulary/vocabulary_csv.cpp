/*
 * Carries the dictionary out to a CSV file and back in. Export sorts the entries, quotes the
 * fields that need it and replaces the chosen file in one step. Import runs as a chain: read a
 * bounded number of bytes, guess the encoding, guess the separator, split into rows, reduce the
 * rows to pairs and merge those into the record, with a message for the user at the end. Splitting
 * and quoting both work on grapheme clusters, so they share the same small tests for separators,
 * quotes and row ends.
 */
#include "vocabulary/vocabulary_csv.h"

#include "core/log.h"
#include "platform/atomic_file.h"
#include "text/unicode/unicode.h"
#include "vocabulary/mac_vocabulary.h"

#include <QFile>
#include <QHash>
#include <QLocale>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorane {

// readCSVPairs lower-cases the file's row before comparing, so a title added here must be in lower
// case or it will not match.
const std::vector<QString> knownHeaders = {
    QStringLiteral("元の言葉|表記"),          QStringLiteral("heard as|write as"),
    QStringLiteral("听到的词|写作"),          QStringLiteral("들린 단어|표기"),
    QStringLiteral("se oye como|escribir como"), QStringLiteral("from|to"),
};

const QString unreadableFileMessage = QStringLiteral("ファイルを読み込めませんでした。CSV のファイルを選んでください。");
// The limit in the text is computed from the constant, 2 * 1024 * 1024 / (1024 * 1024) = 2, so the
// two cannot drift apart. The division drops fractions of a megabyte.
const QString tooLargeFileMessage = QStringLiteral("ファイルが大きすぎて読み込めませんでした。") +
                                    QString::number(largestImportFileBytes / (1024 * 1024)) +
                                    QStringLiteral(" MB までの CSV のファイルを選んでください。");
const QString exportLinkMessage =
    QStringLiteral("ファイルを書き出せませんでした。選んだ名前はリンクです。別の名前を選んでください。");
const QString exportFailedMessage =
    QStringLiteral("ファイルを書き出せませんでした。保存先に書き込めるか、空きがあるかを確かめてください。");
const QString importNotSavedMessage =
    QStringLiteral("辞書を保存できなかったため、何も読み込みませんでした。ディスクの空きを確かめて、もう一度読み込んでください。");

namespace {

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Lets unique_ptr close the converter on every return path of decode.
struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// Bad bytes become U+FFFD; ICU's own substitute for them would be U+001A.
void replacementCallback(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                         UConverterCallbackReason reason, UErrorCode* status) {
    // Reasons above UCNV_IRREGULAR are reset, close and clone notices, which carry no bad bytes to
    // replace.
    if (reason > UCNV_IRREGULAR) return;
    static const UChar replacement = 0xFFFD;
    *status = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, status);
}

// Code page 932 as Windows reads it: single bytes that the standard tables leave undefined get
// Windows' characters; anything else invalid still stops the conversion.
void windows932Callback(const void*, UConverterToUnicodeArgs* args, const char* codeUnits, int32_t length,
                        UConverterCallbackReason reason, UErrorCode* status) {
    // Returning with status untouched leaves the error set, so the conversion stops and decode
    // answers nullopt. Only a single bad byte can be mapped below; a broken two-byte sequence ends
    // here.
    if (reason > UCNV_IRREGULAR || length != 1) return;
    UChar character = 0;
    switch (static_cast<unsigned char>(codeUnits[0])) {
    case 0x80: character = 0x0080; break;
    case 0xA0: character = 0xF8F0; break;
    case 0xFD: character = 0xF8F1; break;
    case 0xFE: character = 0xF8F2; break;
    case 0xFF: character = 0xF8F3; break;
    default: return;
    }
    *status = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &character, 1, 0, status);
}

// The bytes in one encoding; nullopt when the callback leaves a sequence invalid.
std::optional<QString> decode(const char* encoding, const char* data, qsizetype size,
                              UConverterToUCallback callback = UCNV_TO_U_CALLBACK_STOP) {
    if (size > INT_MAX / 2) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // Each step reports through status, and ICU functions do nothing when it already holds a
    // failure, so it is checked before the converter is used.
    std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(encoding, &status));
    if (U_FAILURE(status)) return std::nullopt;
    ucnv_setToUCallBack(converter.get(), callback, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    // No supported encoding yields more than two UTF-16 units per byte.
    QString out(2 * size + 2, Qt::Uninitialized);
    UChar* target = reinterpret_cast<UChar*>(out.data());
    UChar* const targetLimit = target + out.size();
    const char* source = data;
    // The flush argument is true because these are all the bytes there are: a sequence cut off at
    // the end counts as invalid instead of being held back for more input.
    ucnv_toUnicode(converter.get(), &target, targetLimit, &source, data + size, nullptr, true, &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.truncate(target - reinterpret_cast<UChar*>(out.data()));
    return out;
}

// Used only to find the first line for chooseSeparator. It accepts more characters than isRowEnd,
// which decides where parseCSV ends a row.
bool isLineBreak(char16_t c) {
    return c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

// Decides from the first line that is not empty: a comma there wins, even beside a tab. Without
// one, a tab anywhere in the text selects tabs, and a text with neither falls back to the comma.
// So "a(tab)b" followed by "c,d" is read with tabs.
QChar chooseSeparator(const QString& text) {
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && !isLineBreak(text[end].unicode())) ++end;
        if (end > start) {
            if (QStringView(text).mid(start, end - start).contains(u',')) return u',';
            break;
        }
        start = end + 1;
    }
    return text.contains(u'\t') ? QChar(u'\t') : QChar(u',');
}

// A comma or quote followed by a combining mark forms a longer cluster and therefore does not
// count as the bare character.
bool isOne(QStringView cluster, char16_t c) { return cluster.size() == 1 && cluster[0] == c; }

// CR LF is one grapheme cluster, so it has to be matched as a pair; it then ends one row rather
// than two.
bool isRowEnd(QStringView cluster) {
    return isOne(cluster, u'\n') || isOne(cluster, u'\r') || cluster == u"\r\n";
}

}  // namespace

// Quotes a field only if it holds a comma, a quote or a row end: a,b becomes "a,b" in quotes,
// while plain text is returned unchanged. A tab needs no quotes, because the exported title line
// contains a comma and chooseSeparator will settle on that.
QString csvEscape(const QString& field) {
    const std::vector<qsizetype> bounds = text::graphemeBoundaries(field);
    bool needsQuotes = false;
    // Written as i + 1 < size so that an empty list of boundaries does not wrap around below zero.
    for (std::size_t i = 0; i + 1 < bounds.size() && !needsQuotes; ++i) {
        const QStringView c = QStringView(field).mid(bounds[i], bounds[i + 1] - bounds[i]);
        needsQuotes = isOne(c, u',') || isOne(c, u'"') || isRowEnd(c);
    }
    if (!needsQuotes) return field;
    QString quoted = field;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString exportFileName(const QString& title, const QDateTime& date, const QTimeZone& zone) {
    // The day is taken after conversion to the zone: 20:00 UTC on May 1 gives May 2 at UTC+9. The
    // C locale keeps the digits ASCII whatever the user's language.
    const QString day = QLocale::c().toString(date.toTimeZone(zone).date(), QStringLiteral("yyyy-MM-dd"));
    return QStringLiteral("Sorane_") + title + u'_' + day + QStringLiteral(".csv");
}

VocabularyCSVFile VocabularyCSVFile::forEntries(const std::vector<VocabularyEntry>& entries, const QDateTime& now,
                                                const QTimeZone& zone) {
    VocabularyCSVFile file{entries, {QStringLiteral("元の言葉"), QStringLiteral("表記")},
                           exportFileName(QStringLiteral("辞書"), now, zone)};
    // Sorts the copy held by the document, so the dictionary's own order is untouched. Entries
    // with equal times keep their relative order.
    std::stable_sort(file.entries.begin(), file.entries.end(),
                     [](const VocabularyEntry& a, const VocabularyEntry& b) { return a.createdAt > b.createdAt; });
    return file;
}

QByteArray VocabularyCSVFile::csvData() const {
    QString text;
    auto line = [&](const QString& a, const QString& b) {
        text += csvEscape(a) + u',' + csvEscape(b) + QStringLiteral("\r\n");
    };
    line(header.first, header.second);
    for (const VocabularyEntry& e : entries) line(e.from, e.to);
    // The byte-order mark lets spreadsheet programs recognise UTF-8; decodeCSVText removes it
    // again on import.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

std::optional<QString> writeExportFile(const QString& path, const QByteArray& csv) {
    // Separates what the user sees from what the log gets: the message is returned, the path and
    // cause are only logged.
    auto failed = [](const QString& message, const QString& file, const QString& cause) {
        log::error("辞書を書き出せなかった: %{public}s", {file + QStringLiteral(": ") + cause});
        return std::optional<QString>(message);
    };
    if (path.isEmpty()) return failed(exportFailedMessage, path, QStringLiteral("no file name"));
    const QByteArray target = QFile::encodeName(path);
    struct stat existing {};
    // lstat describes a link itself, where stat would describe its target and the link test below
    // could never succeed.
    if (::lstat(target.constData(), &existing) == 0) {
        if (S_ISLNK(existing.st_mode)) return failed(exportLinkMessage, path, QStringLiteral("a symbolic link"));
        if (!S_ISREG(existing.st_mode)) return failed(exportFailedMessage, path, QStringLiteral("not a file"));
        // rename() needs write permission on the directory, not on the file it replaces, so
        // without this test a read-only file would be overwritten.
        if (::access(target.constData(), W_OK) != 0) return failed(exportFailedMessage, path, errnoText(errno));
    } else if (errno != ENOENT) {
        // ENOENT just means a new file and goes on; any other error means the path could not be
        // examined.
        return failed(exportFailedMessage, path, errnoText(errno));
    }

    // Not QSaveFile: it resolves a link at the path and replaces the link's target. The temporary
    // file is created exclusively (never through a link), and rename() replaces a link itself. Its
    // name is short, since the user's name may be as long as the file system allows.
    for (const QString& stale : removeStaleSaveFiles(path, std::chrono::minutes(1), SaveName::shortName))
        log::info("途中で止まった書き出しの一時ファイルを消した: %{public}s", {stale});
    const SaveResult saved =
        writeFileAtomically(path, csv, QFileDevice::ReadOwner | QFileDevice::WriteOwner, SaveName::shortName);
    if (!saved) {
        log::error("辞書を書き出せなかった: %{public}s", {saved.error});
        return exportFailedMessage;
    }
    return std::nullopt;
}

// Goes from the strictest evidence to the loosest. UTF-8 comes before the Japanese code pages
// because text in those is rarely valid UTF-8, while UTF-8 bytes often pass as code page 932 and
// would come out garbled. Each attempt but the last stops at an invalid sequence and hands over to
// the next.
QString decodeCSVText(const QByteArray& bytes) {
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    if (size >= 2) {
        const auto b0 = static_cast<unsigned char>(data[0]), b1 = static_cast<unsigned char>(data[1]);
        const char* utf16 = b0 == 0xFF && b1 == 0xFE ? "UTF-16LE" : b0 == 0xFE && b1 == 0xFF ? "UTF-16BE" : nullptr;
        // The two mark bytes are skipped. If the rest is not valid UTF-16, for example because of
        // an odd byte at the end, the other encodings are tried on the full data.
        if (utf16)
            if (std::optional<QString> text = decode(utf16, data + 2, size - 2)) return *text;
    }
    if (std::optional<QString> text = decode("UTF-8", data, size)) {
        // Left in place, the mark would become part of the first field.
        if (text->startsWith(QChar(0xFEFF))) text->remove(0, 1);
        return *text;
    }
    if (std::optional<QString> text = decode("windows-932", data, size, windows932Callback)) return *text;
    if (std::optional<QString> text = decode("Shift_JIS", data, size)) return *text;
    // Substitution means bad bytes no longer fail the decoding; the empty string covers the
    // remaining failures, such as a size that decode refuses.
    return decode("UTF-8", data, size, replacementCallback).value_or(QString());
}

// A small state machine over clusters, with quoted as its state. The line a,"b ""c""" yields the
// fields a and b "c". Malformed input is never rejected: an unclosed quote makes the rest of the
// text one field, and text after a closing quote is appended to the field.
std::vector<std::vector<QString>> parseCSV(const QString& text, QChar separator) {
    std::vector<std::vector<QString>> rows;
    std::vector<QString> row;
    QString field;
    bool quoted = false;
    const std::vector<qsizetype> bounds = text::graphemeBoundaries(text);
    // The boundaries include both ends of the text, so there is one cluster fewer than there are
    // boundaries.
    const std::size_t count = bounds.empty() ? 0 : bounds.size() - 1;
    auto cluster = [&](std::size_t i) { return QStringView(text).mid(bounds[i], bounds[i + 1] - bounds[i]); };
    for (std::size_t i = 0; i < count; ++i) {
        const QStringView c = cluster(i);
        if (quoted) {
            if (isOne(c, u'"')) {
                // Inside quotes, two quotes in a row stand for one character; the extra increment
                // steps over the second so that it does not close the field.
                if (i + 1 < count && isOne(cluster(i + 1), u'"')) {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                // Separators and row ends inside quotes are data, which is how a field can span
                // lines.
                field += c;
            }
        } else if (isOne(c, u'"') && field.isEmpty()) {
            // A quote opens a quoted field only while the field is empty; in the middle of
            // unquoted text it falls through and is kept as an ordinary character.
            quoted = true;
        } else if (isOne(c, separator.unicode())) {
            row.push_back(std::move(field));
            field = QString();
        } else if (isRowEnd(c)) {
            row.push_back(std::move(field));
            field = QString();
            rows.push_back(std::move(row));
            // A moved-from vector has an unspecified state, so it is cleared before the next row
            // uses it.
            row.clear();
        } else {
            field += c;
        }
    }
    // Stores a last row that has no row end. Text ending in a line break leaves both empty and
    // adds nothing, while "a," still yields a second, empty field.
    if (!field.isEmpty() || !row.empty()) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<CSVPair> readCSVPairs(const QByteArray& bytes) {
    const QString text = decodeCSVText(bytes);
    const std::vector<std::vector<QString>> rows = parseCSV(text, chooseSeparator(text));
    std::vector<CSVPair> pairs;
    bool headerTested = false;
    for (const std::vector<QString>& raw : rows) {
        std::vector<QString> fields;
        fields.reserve(raw.size());
        bool allEmpty = true;
        for (const QString& f : raw) {
            fields.push_back(text::trimmed(f));
            allEmpty = allEmpty && fields.back().isEmpty();
        }
        // Drops blank lines, and also guards fields[0] below, since a row without fields counts as
        // all empty.
        if (allEmpty) continue;
        // Columns after the second are ignored. A row with one column gets an empty written form,
        // which importPairs later counts as skipped.
        CSVPair pair{fields[0], fields.size() > 1 ? fields[1] : QString()};
        // Only the first row that is not blank can be a title row; the same words further down are
        // kept as a pair. "From,To" becomes "from|to" and is dropped.
        if (!headerTested) {
            headerTested = true;
            const QString joined = pair.first.toLower() + u'|' + pair.second.toLower();
            if (std::any_of(knownHeaders.begin(), knownHeaders.end(),
                            [&](const QString& h) { return text::canonicallyEqual(joined, h); }))
                continue;
        }
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

// Merges the pairs into entries in file order and counts each one under exactly one heading. An
// existing word has its written form replaced, and a new one is appended while both size bounds
// hold. Candidates are not touched. Nothing is saved here; MacVocabulary::importPairs does that
// and restores the old record if it fails.
ImportCounts VocabularySettings::importPairs(const std::vector<CSVPair>& pairs, ReferenceSeconds now) {
    ImportCounts counts;
    // First entry per heard word under canonical equivalence, so a large import stays linear.
    QHash<QString, std::size_t> byHeard;
    qsizetype textUnits = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Canonically equivalent texts have the same NFD form, so a hash lookup can stand in for
        // comparing with every entry. If the record already holds a word twice, the first entry
        // keeps the key.
        const QString key = text::nfd(entries[i].from);
        if (!byHeard.contains(key)) byHeard.insert(key, i);
        textUnits += entries[i].from.size() + entries[i].to.size();
    }
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        const QString heard = text::trimmed(pairs[p].first);
        const QString written = text::trimmed(pairs[p].second);
        if (heard.isEmpty() || written.isEmpty() || text::canonicallyEqual(heard, written)) {
            ++counts.skipped;
            continue;
        }
        // Each row is one millisecond older than the row before, so sorting newest first keeps the
        // file's order: row 0 gets now, row 3 gets now - 0.003. Skipped rows use up a step too.
        const ReferenceSeconds time = now - 0.001 * static_cast<double>(p);
        const QString key = text::nfd(heard);
        auto found = byHeard.constFind(key);
        if (found != byHeard.constEnd()) {
            VocabularyEntry& e = entries[*found];
            if (text::canonicallyEqual(e.to, written)) {
                ++counts.unchanged;
                continue;
            }
            // Only the difference in length counts. With 499,998 units in use, replacing a written
            // form of 3 units by one of 6 would give 500,001, so the pair is left out and the old
            // form stays.
            if (textUnits + written.size() - e.to.size() > maximumEntryTextUnits) {
                ++counts.leftOut;
                continue;
            }
            textUnits += written.size() - e.to.size();
            e.to = written;
            // The written form now comes from the file, so the entry no longer counts as learned.
            // Its id and heard word stay as they were.
            e.learned = false;
            e.createdAt = time;
            ++counts.overwritten;
            continue;
        }
        if (entries.size() >= maximumEntries || textUnits + heard.size() + written.size() > maximumEntryTextUnits) {
            // The loop goes on after a pair that does not fit, since a shorter pair or an
            // overwrite later in the file may still do so.
            ++counts.leftOut;
            continue;
        }
        // Registered before the push, while entries.size() is still the index the new entry will
        // get. A later row with the same heard word then finds it and overwrites it instead of
        // adding a duplicate.
        byHeard.insert(key, entries.size());
        textUnits += heard.size() + written.size();
        entries.push_back(VocabularyEntry{QUuid::createUuid(), heard, written, false, time});
        ++counts.added;
    }
    return counts;
}

QString importMessage(const ImportCounts& counts) {
    // skipped is left out of the sum on purpose: a file whose rows were all skipped gets the
    // closing hint about the two columns instead of a line of zeros.
    if (counts.added + counts.overwritten + counts.unchanged + counts.leftOut > 0) {
        QString message = QStringLiteral("追加 ") + QString::number(counts.added) + QStringLiteral(" 件・上書き ") +
                          QString::number(counts.overwritten) + QStringLiteral(" 件・変更なし ") +
                          QString::number(counts.unchanged) + QStringLiteral(" 件");
        if (counts.skipped >= 1)
            message += QStringLiteral("\n空欄の行や、元の言葉と表記が同じ行(") + QString::number(counts.skipped) +
                       QStringLiteral(" 件)は読み込みませんでした。");
        if (counts.leftOut >= 1)
            message += QStringLiteral("\n辞書がいっぱいのため、残りの組(") + QString::number(counts.leftOut) +
                       QStringLiteral(" 件)は読み込みませんでした。");
        return message;
    }
    return QStringLiteral("読み込める組がありませんでした。1列目に元の言葉、2列目に表記を入れてください。");
}

std::variant<QByteArray, QString> readImportFile(const QString& path) {
    // Devices and pipes are refused before opening them, and once more after: the open does not
    // block (a pipe without a writer would hold it until one came), and the kind and size that
    // count come from the opened file itself.
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // stat follows links, so a link to a regular file can be imported, unlike on export.
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return unreadableFileMessage;
    if (st.st_size > largestImportFileBytes) return tooLargeFileMessage;
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return unreadableFileMessage;
    QFile file;
    // From a successful open on, the QFile owns the descriptor and closes it on every return; only
    // when this open fails must it be closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return unreadableFileMessage;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return unreadableFileMessage;
    if (st.st_size > largestImportFileBytes) return tooLargeFileMessage;
    // Read to the end, not to the size seen: the file may still be growing.
    constexpr qsizetype chunk = 64 * 1024;
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(st.st_size) + 1);
    while (true) {
        const qsizetype have = bytes.size();
        // Grows the buffer by one chunk, reads into the new part, then cuts it back to what
        // arrived, so bytes holds only file data after each pass.
        bytes.resize(have + chunk);
        const qint64 got = file.read(bytes.data() + have, chunk);
        if (got < 0) return unreadableFileMessage;
        bytes.resize(have + static_cast<qsizetype>(got));
        if (got == 0) return bytes;
        // Checked after every chunk, so a file that keeps growing is given up at most 64 KiB past
        // the limit. A file of exactly the limit still passes.
        if (bytes.size() > largestImportFileBytes) return tooLargeFileMessage;
    }
}

// A file that cannot be read leaves the dictionary alone. A readable one goes through the model
// even if it yields no pairs, and the call returns only after the save has succeeded or failed.
QString importCSVFile(MacVocabulary& vocabulary, const QString& path, ReferenceSeconds now) {
    const std::variant<QByteArray, QString> read = readImportFile(path);
    if (const QString* message = std::get_if<QString>(&read)) return *message;
    const std::optional<ImportCounts> counts = vocabulary.importPairs(readCSVPairs(std::get<QByteArray>(read)), now);
    return counts ? importMessage(*counts) : importNotSavedMessage;
}

}  // namespace sorane
