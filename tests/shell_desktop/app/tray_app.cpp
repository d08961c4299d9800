// The tray over an application model of fakes, driven line by line from standard input, for
// the tests that look at the tray from the desktop shell's side. It reports on standard output:
// "ok <command>" once a command is done, "phase <phase>" and "opened <window> section=<section>"
// as they happen. Time is virtual: "advance <seconds>" moves it (the clipboard's restore waits on it).

#include "shell/model_fixture.h"
#include "ui/scene_graph.h"
#include "ui/voice_input_app.h"

#include <QApplication>
#include <QMetaEnum>
#include <QSocketNotifier>

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

using namespace sorane;

namespace {

// Flushing matters here: standard output on a pipe is block buffered, so without std::endl a test
// waiting for "ready" or "ok" would sit until its deadline.
void say(const QString& line) {
    std::cout << line.toStdString() << std::endl;
}

QString phaseName(VoiceInputController::Phase phase) {
    return QString::fromLatin1(QMetaEnum::fromType<VoiceInputController::Phase>().valueToKey(int(phase)));
}

// Applies one command to the fakes or the model. "ok" follows even for an unknown command or a
// rejected value, so it means handled, not accepted.
void run(testing::ModelFixture& fixture, const QString& line) {
    AppModel& model = *fixture.model;
    const QString command = line.section(u' ', 0, 0);
    // Everything after the first space stays together: "error a & b" gives "a & b", and a bare
    // "error" gives an empty value.
    const QString value = line.section(u' ', 1);
    if (command == QLatin1String("trusted")) {
        fixture.accessibility->trusted = value == QLatin1String("1");
        model.refresh();
    } else if (command == QLatin1String("mic")) {
        // Any other word, a misspelling included, ends up as restricted.
        fixture.audio->status = value == QLatin1String("authorized") ? MicAuthorization::authorized
                                : value == QLatin1String("denied")   ? MicAuthorization::denied
                                                                     : MicAuthorization::restricted;
        model.refresh();
    } else if (command == QLatin1String("error")) {
        model.controller().setLastError(value);
    } else if (command == QLatin1String("lasttext")) {
        // "-" clears the text, while a bare "lasttext" stores an empty one.
        model.settings().setLastText(value == QLatin1String("-") ? std::nullopt : std::optional<QString>(value));
    } else if (command == QLatin1String("candidates")) {
        VocabularySettings record = model.vocabulary().settings();
        if (value == QLatin1String("none")) {
            // No list at all, as distinct from "candidates 0", which stores an empty list.
            record.candidates.reset();
        } else {
            record.candidates.emplace();
            for (int i = 0; i < value.toInt(); ++i)
                record.candidates->push_back({QUuid::createUuid(), QStringLiteral("聞き%1").arg(i), QStringLiteral("書き%1").arg(i), true, 0});
        }
        model.vocabulary().setSettings(record);
    } else if (command == QLatin1String("key")) {
        if (const auto key = triggerKeyFromRaw(value)) model.settings().setKey(*key);
    } else if (command == QLatin1String("mode")) {
        if (const auto mode = pressModeFromRaw(value)) model.settings().setMode(*mode);
    } else if (command == QLatin1String("deliver")) {
        if (!fixture.deliverBuffer()) say(QStringLiteral("no microphone"));
    } else if (command == QLatin1String("gate")) {
        fixture.engine->setGateOpen(value == QLatin1String("open"));
    } else if (command == QLatin1String("advance")) {
        fixture.clock.advanceSeconds(value.toDouble());
    } else if (command == QLatin1String("answer")) {
        fixture.engine->setAnswer(value);
    } else {
        say(QStringLiteral("unknown ") + command);
    }
    say(QStringLiteral("ok ") + command);
}

}  // namespace

int main(int argc, char** argv) {
    useSoftwareSceneGraph();  // as the application draws
    QApplication app(argc, argv);
    // The tray has to outlive its windows; otherwise closing the last one would end the process.
    app.setQuitOnLastWindowClosed(false);
    testing::ModelFixture fixture;
    fixture.underTestHarness();
    fixture.arguments = app.arguments();
    AppModel& model = fixture.make();
    // Declared after the fixture, so it is destroyed before the model it refers to.
    VoiceInputApp shell(model);

    // Connected before launch(), so that anything launching triggers is reported too, ahead of
    // "ready".
    QObject::connect(&model.controller(), &VoiceInputController::phaseChanged, &app,
                     [&] { say(QStringLiteral("phase ") + phaseName(model.controller().phase())); });
    QObject::connect(&shell.windows(), &AppWindows::opened, &app, [&](const QString& identifier) {
        say(QStringLiteral("opened ") + identifier + QStringLiteral(" section=") + model.homeSectionRaw());
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    // Keeps an unfinished line between reads. Only whole lines are decoded, so a UTF-8 character
    // split across two reads survives.
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        // At end of input the descriptor stays readable and the notifier would fire without pause.
        // Disabling it leaves the tray running, just without further commands.
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, std::size_t(n));
        // One read may carry several commands; they run in order, and a remainder without a
        // newline waits for more bytes.
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const QString line = QString::fromStdString(pending.substr(0, end)).trimmed();
            pending.erase(0, end + 1);
            // Blank lines get no "ok".
            if (!line.isEmpty()) run(fixture, line);
        }
    });

    shell.launch();
    say(QStringLiteral("ready"));
    // Commands sent before this point wait in the pipe, since the notifier only fires once the
    // event loop runs.
    return app.exec();
}
