/*
 * Keeps what the home window shows in step with the application model: sidebar rows, the candidate
 * count, the setup mark, the history store and the calendar. Setting a model wires its signals to
 * this object and to the store, then recomputes the derived values, which are cached and announced
 * when they differ. Each path that emits timeChanged also arms a timer for the next midnight, and
 * a shared counter lets just the latest timer act.
 */
#include "ui/home_window_model.h"

#include "history/history_display.h"
#include "history/history_file.h"
#include "ui/home_texts.h"

namespace sorane {

namespace {

struct SectionRow {
    HomeSection section;
    const char16_t* title;
    const char* icon;
};

// sections() returns the rows in this order. It decodes icon as Latin-1 and title as UTF-16, so an
// icon name must stay within Latin-1.
constexpr SectionRow sectionRows[] = {
    {HomeSection::home, u"ホーム", "house"},
    {HomeSection::dictionary, u"辞書", "character.book.closed"},
    {HomeSection::history, u"履歴", "clock.arrow.circlepath"},
    {HomeSection::settings, u"設定", "gearshape"},
};

}  // namespace

HomeWindowModel::HomeWindowModel(QObject* parent) : QObject(parent), calendar_(history::makeCalendar()) {}

// Nulls the shared back pointer, so a timer callback that still holds a locked copy finds no
// owner. Once self_ itself is gone, later callbacks fail to lock.
HomeWindowModel::~HomeWindowModel() { *self_ = nullptr; }

void HomeWindowModel::setModel(AppModel* model) {
    if (model == model_) return;
    // The receivers are both this object and store_, so the handles are kept and dropped one by
    // one. A replaced model that lives on would otherwise keep reloading the history.
    for (const auto& connection : connections_) disconnect(connection);
    connections_.clear();
    model_ = model;
    if (model_) {
        connections_.push_back(connect(model_, &AppModel::homeSectionChanged, this, &HomeWindowModel::sectionChanged));
        connections_.push_back(connect(model_, &AppModel::derivedChanged, this, &HomeWindowModel::updateSetupMark));
        connections_.push_back(connect(&model_->vocabulary(), &MacVocabulary::settingsChanged, this,
                                       &HomeWindowModel::updateCandidates));
        connections_.push_back(connect(&model_->settings(), &VoiceInputSettings::lastTextChanged, &store_,
                                       &HistoryStore::reload));
        // The entry is written after the last text is set, once the text went in; a dictation
        // that leaves the same last text is a new entry too.
        connections_.push_back(connect(model_, &AppModel::historyWritten, &store_, &HistoryStore::reload));
    }
    // Runs for a null model too, which brings the count back to 0 and the mark to false.
    updateCandidates();
    updateSetupMark();
    Q_EMIT modelChanged();
    Q_EMIT sectionChanged();
    scheduleNextDay();
}

void HomeWindowModel::setTimeZone(const QString& zone) {
    if (zone == timeZone_) return;
    // Built before anything is stored: if no calendar comes back, the old zone and calendar stay
    // together as a pair and nothing is emitted.
    auto calendar = history::makeCalendar(zone);
    if (!calendar) return;
    timeZone_ = zone;
    calendar_ = std::move(calendar);
    Q_EMIT timeChanged();
    scheduleNextDay();
}

QDateTime HomeWindowModel::now() const {
    // The model's clock also runs the midnight timer, so the wait is measured on the clock that
    // serves it.
    return model_ ? home::toDateTime(model_->clock().now()) : QDateTime::currentDateTimeUtc();
}

bool HomeWindowModel::historyEnabled() const { return !model_ || history::isEnabled(model_->sharedDefaults()); }

QVariantList HomeWindowModel::sections() {
    QVariantList out;
    for (const SectionRow& row : sectionRows)
        out.push_back(QVariantMap{{QStringLiteral("raw"), rawValue(row.section)},
                                  {QStringLiteral("title"), QString::fromUtf16(row.title)},
                                  {QStringLiteral("icon"), QString::fromLatin1(row.icon)}});
    return out;
}

QString HomeWindowModel::section() const { return model_ ? model_->homeSectionRaw() : rawValue(HomeSection::home); }

void HomeWindowModel::select(const QString& raw) {
    if (!model_) return;
    const std::optional<HomeSection> section = homeSectionFromRaw(raw);
    if (!section || *section == model_->homeSection()) return;
    model_->setHomeSection(*section);
}

QString HomeWindowModel::candidateTooltip() const { return home::candidatesText(candidateCount_); }

void HomeWindowModel::updateCandidates() {
    int count = 0;
    if (model_) {
        const auto& candidates = model_->vocabulary().settings().candidates;
        // Unset candidates count as 0, like a missing model.
        count = candidates ? static_cast<int>(candidates->size()) : 0;
    }
    if (count == candidateCount_) return;
    candidateCount_ = count;
    Q_EMIT candidateCountChanged();
}

void HomeWindowModel::updateSetupMark() {
    const bool shown = model_ && !model_->permissionsReady();
    if (shown == setupMarkShown_) return;
    setupMarkShown_ = shown;
    Q_EMIT setupMarkShownChanged();
}

void HomeWindowModel::windowOpened() {
    store_.reload();
    Q_EMIT timeChanged();
    scheduleNextDay();
    if (model_) model_->refresh();
}

void HomeWindowModel::windowActiveChanged(bool active) {
    // Only the change from inactive to active reloads. The new state is stored before the early
    // return, so a deactivation is remembered and the next activation counts.
    const bool became = active && !active_;
    active_ = active;
    if (!became) return;
    store_.reload();
    Q_EMIT timeChanged();
    scheduleNextDay();
}

void HomeWindowModel::openGuide() {
    if (model_) model_->openGuide();
}

// "今日", "昨日" and the statistics move at midnight even while nothing else happens.
void HomeWindowModel::scheduleNextDay() {
    if (!model_) return;
    // Retires earlier timers: if calls take the values 5 and 6, the callback holding 5 sees 6 and
    // stops, so repeated activations don't pile up chains.
    const quint64 wait = ++dayWait_;
    const QDateTime now = this->now();
    // setTime and add change the calendar, so they work on a copy; calendar() hands out the
    // original.
    std::unique_ptr<icu::Calendar> work(calendar_->clone());
    UErrorCode status = U_ZERO_ERROR;
    work->setTime(static_cast<UDate>(now.toMSecsSinceEpoch()), status);
    // Steps one calendar day, not 24 hours, so a daylight saving change can't miss the date. At
    // 23:50 on 3 May this gives 23:50 on 4 May, whose start of day is 10 minutes away.
    work->add(UCAL_DATE, 1, status);
    const QDateTime tomorrow = home::statisticsWindow(
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(work->getTime(status)), Qt::UTC), *calendar_).startOfToday;
    // A moment not after now would make the callback re-arm itself without pause. After a failure
    // no timer runs until the next call.
    if (U_FAILURE(status) || tomorrow <= now) return;
    std::weak_ptr<HomeWindowModel*> self = self_;
    model_->clock().schedule(std::chrono::milliseconds(now.msecsTo(tomorrow)), [self, wait] {
        const auto owner = self.lock();
        if (!owner || !*owner || (*owner)->dayWait_ != wait) return;
        Q_EMIT (*owner)->timeChanged();
        (*owner)->scheduleNextDay();
    });
}

}  // namespace sorane
