/*
 * Turns the process's argument list into a LaunchArguments value. parse looks up each known name
 * through hasLaunchFlag or launchValue, which both search from index 1 and so skip the program
 * name.
 */
#include "app/launch_arguments.h"

namespace sorane {

bool hasLaunchFlag(const QStringList& arguments, const QString& flag) {
    return arguments.indexOf(flag, 1) >= 1;
}

std::optional<QString> launchValue(const QStringList& arguments, const QString& name) {
    const qsizetype at = arguments.indexOf(name, 1);
    // The next word is taken as the value even if it is a flag itself: in "app -homeSection
    // -openGuide" the value is "-openGuide", and hasLaunchFlag still finds that flag too.
    if (at < 1 || at + 1 >= arguments.size()) return std::nullopt;
    return arguments[at + 1];
}

bool runsUnderTestHarness(const QProcessEnvironment& environment) {
    return environment.contains(QLatin1String(launch::testHarnessVariable));
}

LaunchArguments LaunchArguments::parse(const QStringList& arguments, bool underTestHarness) {
    const auto flag = [&](const char* name) { return hasLaunchFlag(arguments, QLatin1String(name)); };
    const auto value = [&](const char* name) { return launchValue(arguments, QLatin1String(name)); };
    LaunchArguments out;
    out.openHome = flag(launch::openHome);
    if (const auto section = value(launch::homeSection)) out.homeSection = homeSectionFromRaw(*section);
    out.openGuide = flag(launch::openGuide);
    // An unknown topic gives setup, the same result as no topic at all.
    if (const auto topic = value(launch::guideTopic)) out.guideTopic = guideTopicFromRaw(*topic).value_or(GuideTopic::setup);
    out.openSettings = flag(launch::openSettings);
    if (underTestHarness) out.historyFile = value(launch::historyFile);
    out.simulateTranslocation = flag(launch::simulateTranslocation);
    out.toggle = flag(launch::toggle);
    return out;
}

}  // namespace sorane
