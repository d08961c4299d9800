#pragma once

#include "app/app_model.h"
#include "app/guide_topic.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace sorane {

// The launch arguments the application understands. Lists of arguments start with the
// program name, which is never read as an argument.
namespace launch {
inline constexpr char openHome[] = "-openHome";
inline constexpr char homeSection[] = "-homeSection";
inline constexpr char openGuide[] = "-openGuide";
inline constexpr char guideTopic[] = "-guideTopic";
inline constexpr char openSettings[] = "-openSettings";
inline constexpr char historyFile[] = "-historyFile";
inline constexpr char simulateTranslocation[] = "-simulateTranslocation";
// Starts or stops a dictation in the running instance (a desktop shortcut's command).
inline constexpr char toggle[] = "-toggle";
// The environment variable the test harness sets.
inline constexpr char testHarnessVariable[] = "XCTestConfigurationFilePath";
}  // namespace launch

// The whole argument, compared case-sensitively.
bool hasLaunchFlag(const QStringList& arguments, const QString& flag);
// The argument after the first occurrence of name; none when name is absent or the last argument.
std::optional<QString> launchValue(const QStringList& arguments, const QString& name);
// The environment holds the test harness's variable, whatever its value.
bool runsUnderTestHarness(const QProcessEnvironment& environment);

// Every launch argument with its value, as the entry and the windows read them.
struct LaunchArguments {
    bool openHome = false;
    // The section "-openHome" shows; none leaves the model's section as it is.
    std::optional<HomeSection> homeSection;
    bool openGuide = false;
    // The topic the guide window shows first.
    GuideTopic guideTopic = GuideTopic::setup;
    bool openSettings = false;
    // Only under the test harness; passed on unchanged.
    std::optional<QString> historyFile;
    bool simulateTranslocation = false;
    bool toggle = false;

    static LaunchArguments parse(const QStringList& arguments, bool underTestHarness);
};

}  // namespace sorane
