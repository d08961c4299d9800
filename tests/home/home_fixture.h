#pragma once

// The home window's pages over an application model of fakes, with a history file of their
// own in a temporary folder and the clock at a fixed moment in Tokyo.

#include "history/history_file.h"
#include "shell/model_fixture.h"
#include "ui/home_texts.h"

#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace sorane::testing {

inline const QString tokyo = QStringLiteral("Asia/Tokyo");

// A wall-clock moment in Tokyo: "2026-03-04 10:00:00".
inline QDateTime tokyoTime(const char* text) {
    QDateTime local = QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    local.setTimeZone(QTimeZone(tokyo.toUtf8()));
    return local.toUTC();
}

inline TimePoint timePoint(const QDateTime& date) {
    return TimePoint{} + std::chrono::milliseconds(date.toMSecsSinceEpoch());
}

inline DictationEntry historyEntry(const QString& text, const QDateTime& date,
                                   std::optional<QString> edited = std::nullopt) {
    return {QUuid::createUuid(), date, text, std::move(edited)};
}

inline QString idOf(const DictationEntry& entry) { return entry.id.toString(QUuid::WithoutBraces); }

class HomeFixture : public ::testing::Test {
protected:
    HomeFixture() {
        history::setFileURLOverride(folder.filePath(QString::fromLatin1(history::fileName)));
        fixture.shared.setBool(QString::fromLatin1(history::keepHistoryKey), true);
        fixture.setUpDone();
        fixture.clock.set(timePoint(tokyoTime("2026-03-04 10:00:00")));
    }
    ~HomeFixture() override { history::setFileURLOverride(std::nullopt); }

    AppModel& model() { return fixture.model ? *fixture.model : fixture.make(); }
    void writeHistory(const std::vector<DictationEntry>& entries) { history::saveEntries(entries); }
    void setHistoryKept(bool kept) { fixture.shared.setBool(QString::fromLatin1(history::keepHistoryKey), kept); }

    QTemporaryDir folder;
    ModelFixture fixture;
};

}  // namespace sorane::testing
