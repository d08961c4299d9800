// The home window over a model of fakes, for the accessibility test: it writes a small history,
// opens the window and then takes one line per command on its standard input:
// "section <raw>" chooses a section, "search <text>" types into the history search, "focus" moves
// the focus to the next item as Tab does, "dictation" adds an entry to the history as a
// dictation does; every command is answered "ok" once the window drew it. Like the application
// after its first paste, it watches the focus on the accessibility bus itself.

#include "history/history_file.h"
#include "platform/linux/accessibility_atspi.h"
#include "shell/model_fixture.h"
#include "ui/app_windows.h"
#include "ui/home_window_model.h"
#include "ui/scene_graph.h"

#include <QApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <cstdio>
#include <iostream>
#include <string>

using namespace sorane;

int main(int argc, char** argv) {
    qputenv("TZ", "UTC");
    useSoftwareSceneGraph();  // as the application draws
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Sorane"));
    QTemporaryDir folder;
    history::setFileURLOverride(folder.filePath(QString::fromLatin1(history::fileName)));
    testing::ModelFixture fixture;
    // 10:00 in the zone the window shows, whatever the machine's.
    const QDateTime now = QDateTime(QDate(2026, 3, 4), QTime(10, 0), Qt::UTC);
    fixture.clock.set(TimePoint{} + std::chrono::milliseconds(now.toMSecsSinceEpoch()));
    history::saveEntries({{QUuid::createUuid(), now.addSecs(-60), QStringLiteral("朝の連絡です"), std::nullopt},
                          {QUuid::createUuid(), now.addSecs(-120), QStringLiteral("会議のメモ"), QStringLiteral("会議の記録")}});

    fixture.shared.setBool(QString::fromLatin1(history::keepHistoryKey), true);
    fixture.setUpDone();
    AppModel& model = fixture.make();
    model.vocabulary().addCandidates({{QStringLiteral("すらね"), QStringLiteral("Sorane")}}, 0);

    AtspiAccessibility accessibility;
    (void)accessibility.focusedElement();  // starts the focus watch

    QQmlEngine engine;
    AppWindows windows(engine);
    windows.add(QStringLiteral("home"), QStringLiteral("HomeWindow"),
                {{QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(&model))}});
    if (!windows.open(QStringLiteral("home"))) return 1;
    QQuickWindow* window = windows.window(QStringLiteral("home"));

    auto answerAfterFrame = [window] {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [connection] {
            QObject::disconnect(*connection);
            std::cout << "ok" << std::endl;
        });
        window->update();
    };
    answerAfterFrame();

    QSocketNotifier input(fileno(stdin), QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) return QCoreApplication::quit();
        const QString command = QString::fromStdString(line).trimmed();
        if (command.startsWith(QStringLiteral("section ")))
            model.setHomeSectionRaw(command.mid(8));
        else if (command.startsWith(QStringLiteral("search "))) {
            if (auto* field = window->findChild<QObject*>(QStringLiteral("historySearch"))) field->setProperty("text", command.mid(7));
        } else if (command == QLatin1String("focus")) {
            QQuickItem* at = window->activeFocusItem() ? window->activeFocusItem() : window->contentItem();
            if (QQuickItem* next = at->nextItemInFocusChain(true)) next->forceActiveFocus(Qt::TabFocusReason);
        } else if (command == QLatin1String("dictation")) {
            std::vector<DictationEntry> entries = history::loadEntries();
            entries.insert(entries.begin(), {QUuid::createUuid(), now, QStringLiteral("新しい文 %1").arg(entries.size()), std::nullopt});
            history::saveEntries(entries);
            if (auto* home = window->findChild<HomeWindowModel*>(QStringLiteral("homeWindowModel"))) home->store().reload();
        }
        answerAfterFrame();
    });
    const int code = app.exec();
    history::setFileURLOverride(std::nullopt);
    return code;
}
