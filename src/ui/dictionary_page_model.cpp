/*
 * Turns the vocabulary settings of an AppModel into the rows, counts and filler switch that a
 * dictionary page shows, and passes the page's edits back to the vocabulary. Edits do not touch
 * the rows directly: the vocabulary's settingsChanged signal leads to update(), which rebuilds
 * them from the settings. CSV export and import also run from here and leave their messages for
 * the page to show and dismiss. Without a model the page shows an empty dictionary and edits do
 * nothing.
 */
#include "ui/dictionary_page_model.h"

#include "text/unicode/unicode.h"
#include "ui/home_texts.h"
#include "vocabulary/vocabulary_csv.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace sorane {

namespace {

// Newest first; equal times keep the stored order.
std::vector<VocabularyEntry> newestFirst(std::vector<VocabularyEntry> entries) {
    // The vector was taken by value, so sorting it leaves the stored order in the settings alone.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const VocabularyEntry& a, const VocabularyEntry& b) { return a.createdAt > b.createdAt; });
    return entries;
}

// This form goes out to the page in the rows and returns through acceptCandidate(),
// dismissCandidate() and removeEntry(), where QUuid::fromString() reads it without braces.
QString idText(const QUuid& id) { return id.toString(QUuid::WithoutBraces); }

QString localPath(const QUrl& file) { return file.isLocalFile() ? file.toLocalFile() : file.toString(); }

}  // namespace

// The table ties each role to the name QML uses, and the function below supplies its value. A new
// role has to be added to both, or it reads as an invalid value.
DictionaryRowsModel::DictionaryRowsModel(QObject* parent)
    : RowListModel<DictionaryRowData>(
          {{KindRole, "kind"},
           {SectionRole, "section"},
           {EntryIdRole, "entryId"},
           {FromRole, "from"},
           {ToRole, "to"},
           {LearnedRole, "learned"},
           {SpokenRole, "spoken"}},
          [](const DictionaryRowData& row, int role) -> QVariant {
              switch (role) {
              case KindRole: return row.kind;
              case SectionRole: return row.section;
              case EntryIdRole: return row.entryId;
              case FromRole: return row.from;
              case ToRole: return row.to;
              case LearnedRole: return row.learned;
              case SpokenRole: return row.spoken;
              default: return {};
              }
          },
          parent) {}

const QString DictionaryRowsModel::candidatesFooterText = QStringLiteral(
    "入れた文字を入力欄で修正すると、聞き違えた言葉をここに表示します。「辞書に追加」を押した言葉だけ、次から修正した形で入ります。");
const QString DictionaryRowsModel::noEntriesText = QStringLiteral("辞書はまだありません");

const QString DictionaryPageModel::exportFailedTitle = QStringLiteral("辞書のエクスポート");

DictionaryPageModel::DictionaryPageModel(QObject* parent) : QObject(parent) {}

void DictionaryPageModel::setModel(AppModel* model) {
    if (model == model_) return;
    // The old model's signal is cut first, so that it can no longer refresh a page showing another
    // model. update() then runs before modelChanged, and listeners already find the new rows and
    // counts.
    disconnect(connection_);
    model_ = model;
    if (model_)
        connection_ = connect(&model_->vocabulary(), &MacVocabulary::settingsChanged, this, &DictionaryPageModel::update);
    update();
    Q_EMIT modelChanged();
}

void DictionaryPageModel::setNewFrom(const QString& text) {
    if (text == newFrom_) return;
    newFrom_ = text;
    Q_EMIT fieldsChanged();
}

void DictionaryPageModel::setNewTo(const QString& text) {
    if (text == newTo_) return;
    newTo_ = text;
    Q_EMIT fieldsChanged();
}

// Both sides must hold more than white space and must differ after trimming. "a" with " a" is
// refused, and so is が with か + U+3099, because they are canonically equal.
bool DictionaryPageModel::canAdd(const QString& from, const QString& to) {
    const QString f = text::trimmed(from);
    const QString t = text::trimmed(to);
    return !f.isEmpty() && !t.isEmpty() && !text::canonicallyEqual(f, t);
}

bool DictionaryPageModel::canAdd() const { return canAdd(newFrom_, newTo_); }

QString DictionaryPageModel::candidatesHeader() const {
    return QStringLiteral("確認待ち ") + QString::number(candidateCount_) + QStringLiteral(" 件");
}

QString DictionaryPageModel::entriesHeader() const {
    return QStringLiteral("登録した言葉 ") + QString::number(entryCount_) + QStringLiteral(" 件");
}

bool DictionaryPageModel::removeFillers() const { return removeFillers_; }

void DictionaryPageModel::setRemoveFillers(bool value) {
    if (!model_) return;
    // The whole record is read, changed in one field and written back, so the other settings
    // survive. removeFillers_ is not set here; update() takes it from the settings.
    VocabularySettings record = model_->vocabulary().settings();
    record.removeFillers = value;
    model_->vocabulary().setSettings(std::move(record));
}

ReferenceSeconds DictionaryPageModel::now() const {
    // Uses the model's clock so that entry times follow the same clock as the rest of the model;
    // the system clock serves only while no model is set.
    return referenceSeconds(model_ ? model_->clock().now() : std::chrono::system_clock::now());
}

void DictionaryPageModel::addEntry() {
    if (!model_ || !canAdd()) return;
    // canAdd() trims only for its own test, and the fields are handed over as typed. They are
    // cleared afterwards, with one signal for both.
    model_->vocabulary().upsertEntry(newFrom_, newTo_, false, now());
    newFrom_.clear();
    newTo_.clear();
    Q_EMIT fieldsChanged();
}

void DictionaryPageModel::acceptCandidate(const QString& id) {
    if (model_) model_->vocabulary().acceptCandidate(QUuid::fromString(id), now());
}

void DictionaryPageModel::dismissCandidate(const QString& id) {
    if (model_) model_->vocabulary().dismissCandidate(QUuid::fromString(id));
}

void DictionaryPageModel::removeEntry(const QString& id) {
    if (model_) model_->vocabulary().removeEntry(QUuid::fromString(id));
}

// Rebuilds everything from one copy of the settings, so rows, counts and switch agree. With no
// model the record keeps its default values.
void DictionaryPageModel::update() {
    VocabularySettings record;
    if (model_) record = model_->vocabulary().settings();
    const std::vector<VocabularyEntry> candidates = newestFirst(record.candidates.value_or(std::vector<VocabularyEntry>{}));
    const std::vector<VocabularyEntry> entries = newestFirst(record.entries);

    std::vector<DictionaryRowData> rows;
    // The extra two are the candidates footer and the row for an empty dictionary. Two candidates
    // and no entries need all of it: 2 + 0 + 2 = 4 rows.
    rows.reserve(candidates.size() + entries.size() + 2);
    const QString candidatesSection = QStringLiteral("candidates");
    const QString entriesSection = QStringLiteral("entries");
    for (const VocabularyEntry& c : candidates)
        rows.push_back({QStringLiteral("c:") + idText(c.id), QStringLiteral("candidate"), candidatesSection, idText(c.id),
                        c.from, c.to, c.learned, c.from + QStringLiteral(" → ") + c.to});
    // The footer explains the candidates above it, so it appears only when there are some.
    if (!candidates.empty())
        rows.push_back({QStringLiteral("candidatesFooter"), QStringLiteral("candidatesFooter"), candidatesSection, {}, {}, {}, false,
                        DictionaryRowsModel::candidatesFooterText});
    for (const VocabularyEntry& e : entries)
        rows.push_back({QStringLiteral("e:") + idText(e.id), QStringLiteral("entry"), entriesSection, idText(e.id), e.from,
                        e.to, e.learned,
                        e.from + QStringLiteral(" → ") + e.to + (e.learned ? QStringLiteral(" 自動で覚えた") : QString())});
    // Stands in for the missing entries, so the entries section has at least one row.
    if (entries.empty())
        rows.push_back({QStringLiteral("noEntries"), QStringLiteral("noEntries"), entriesSection, {}, {}, {}, false,
                        DictionaryRowsModel::noEntriesText});
    rows_.setRows(std::move(rows));

    const int candidateCount = static_cast<int>(candidates.size());
    const int entryCount = static_cast<int>(entries.size());
    // Both counts are stored before the signal, so a listener that reads the two headers never
    // sees one new and one old number.
    if (candidateCount != candidateCount_ || entryCount != entryCount_) {
        candidateCount_ = candidateCount;
        entryCount_ = entryCount;
        Q_EMIT countsChanged();
    }
    // Signalling only a real change keeps a switch bound to this property from being notified on
    // each unrelated edit of the vocabulary.
    if (record.removeFillers != removeFillers_) {
        removeFillers_ = record.removeFillers;
        Q_EMIT removeFillersChanged();
    }
}

QString DictionaryPageModel::exportFileName() const {
    // The sorane:: prefix is needed: inside the class the plain name would find this member
    // instead of the free function.
    return sorane::exportFileName(QStringLiteral("辞書"), home::toDateTime(model_ ? model_->clock().now()
                                                                                  : std::chrono::system_clock::now()));
}

QUrl DictionaryPageModel::dialogFolder() const {
    // Tries the folder last used for export or import, then Documents, then the home folder. Each
    // of the first two must still exist as a folder, so a removed one is passed over.
    if (!lastFolder_.isEmpty() && QFileInfo(lastFolder_).isDir()) return QUrl::fromLocalFile(lastFolder_);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QUrl::fromLocalFile(QFileInfo(documents).isDir() ? documents : QDir::homePath());
}

QUrl DictionaryPageModel::suggestedExportFile() const {
    return QUrl::fromLocalFile(QDir(dialogFolder().toLocalFile()).filePath(exportFileName()));
}

bool DictionaryPageModel::exportTo(const QUrl& file) {
    if (!model_) return false;
    // Remembered before writing, so the next dialog opens in the chosen folder even if the export
    // fails.
    lastFolder_ = QFileInfo(localPath(file)).absolutePath();
    // Only the registered entries are exported; candidates awaiting confirmation stay out of the
    // file.
    const VocabularyCSVFile document = VocabularyCSVFile::forEntries(model_->vocabulary().settings().entries,
                                                                     home::toDateTime(model_->clock().now()));
    const std::optional<QString> failure = writeExportFile(localPath(file), document.csvData());
    // writeExportFile() returns a text only on failure. That text becomes the message, and false
    // tells the caller that nothing was completed.
    if (!failure) return true;
    exportMessage_ = *failure;
    Q_EMIT exportMessageChanged();
    return false;
}

void DictionaryPageModel::dismissExportMessage() {
    // A repeated dismissal ends here and sends no second signal.
    if (!exportMessage_) return;
    exportMessage_.reset();
    Q_EMIT exportMessageChanged();
}

void DictionaryPageModel::importFrom(const QUrl& file) {
    if (!model_) return;
    lastFolder_ = QFileInfo(localPath(file)).absolutePath();
    // The import works on the vocabulary itself, and its result is kept as the message. The rows
    // are not refreshed here; that is left to settingsChanged.
    importMessage_ = importCSVFile(model_->vocabulary(), localPath(file), now());
    Q_EMIT importMessageChanged();
}

void DictionaryPageModel::dismissImportMessage() {
    if (!importMessage_) return;
    importMessage_.reset();
    Q_EMIT importMessageChanged();
}

}  // namespace sorane
