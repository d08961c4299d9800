/*
 * Checks how command-line arguments become a LaunchArguments value. A table of argument lists goes
 * through LaunchArguments::parse and every parsed field is compared with its expected value, so an
 * argument that sets an unrelated field also fails. Two smaller tests call the helpers
 * hasLaunchFlag, launchValue and runsUnderTestHarness directly, without going through parse.
 */
#include "app/launch_arguments.h"

#include <gtest/gtest.h>

using namespace sorane;

TEST(LaunchArguments, ParsesEveryArgumentExactly) {
    // The defaults are the result for an empty command line, so a row names only the fields its
    // arguments change. Rows use designated initializers, which must follow the declaration order
    // here.
    struct Expected {
        bool openHome = false;
        std::optional<HomeSection> homeSection;
        bool openGuide = false;
        // Not optional, unlike homeSection: a missing or unknown topic gives setup, so the result
        // can't tell those cases from an explicit setup.
        GuideTopic guideTopic = GuideTopic::setup;
        bool openSettings = false;
        std::optional<QString> historyFile;
        bool simulateTranslocation = false;
        bool toggle = false;
    };
    // When an option is repeated the first one wins: dictionary followed by settings yields
    // dictionary. An argument taken as a value still counts as a flag: in "-homeSection -openHome"
    // the section stays empty because "-openHome" names none, yet openHome becomes true.
    struct Case {
        QStringList arguments;  // after the program name
        // Passed to parse as its second argument; among these rows it matters only for
        // -historyFile.
        bool harness;
        Expected expected;
    } cases[] = {
        {{}, false, {}},
        {{"-openHome", "-homeSection", "history"}, false, {.openHome = true, .homeSection = HomeSection::history}},
        {{"-openHome", "-homeSection", "History"}, false, {.openHome = true}},  // case-sensitive
        {{"-openHome", "-homeSection", "nowhere"}, false, {.openHome = true}},
        {{"-openHome", "-homeSection"}, false, {.openHome = true}},              // no value after it
        {{"-homeSection", "dictionary", "-homeSection", "settings"}, false, {.homeSection = HomeSection::dictionary}},
        {{"-homeSection", "-openHome"}, false, {.openHome = true}},              // the value is the next argument
        {{"-openhome", "--openHome", "-openHome=YES", "openHome"}, false, {}},  // only the whole argument counts
        {{"-openHome", "-openGuide"}, false, {.openHome = true, .openGuide = true}},
        {{"-guideTopic", "trouble"}, false, {.guideTopic = GuideTopic::trouble}},
        {{"-guideTopic", "key", "-guideTopic", "retry"}, false, {.guideTopic = GuideTopic::key}},
        {{"-guideTopic", "Trouble"}, false, {}},
        {{"-guideTopic"}, false, {}},
        {{"-historyFile", "/tmp/h.json"}, true, {.historyFile = QStringLiteral("/tmp/h.json")}},
        {{"-historyFile", "relative path"}, true, {.historyFile = QStringLiteral("relative path")}},
        {{"-historyFile", "/tmp/h.json"}, false, {}},  // outside the harness it changes nothing
        {{"-historyFile"}, true, {}},
        {{"-openSettings", "-simulateTranslocation"}, false, {.openSettings = true, .simulateTranslocation = true}},
        {{"-key", "fn", "-openGuide", "-overlayPreview", "finishing"}, false, {.openGuide = true}},
        {{"-toggle"}, false, {.toggle = true}},
        {{"--toggle", "toggle", "-Toggle"}, false, {}},
    };
    for (const Case& c : cases) {
        // A program name goes in front because parse expects the full list and skips its first
        // entry.
        const LaunchArguments parsed = LaunchArguments::parse(QStringList{QStringLiteral("sorane")} + c.arguments, c.harness);
        // Added to each failure message, since all rows share the same assertion lines.
        const std::string name = c.arguments.join(u' ').toStdString() + (c.harness ? " (harness)" : "");
        EXPECT_EQ(parsed.openHome, c.expected.openHome) << name;
        EXPECT_EQ(parsed.homeSection, c.expected.homeSection) << name;
        EXPECT_EQ(parsed.openGuide, c.expected.openGuide) << name;
        EXPECT_EQ(parsed.guideTopic, c.expected.guideTopic) << name;
        EXPECT_EQ(parsed.openSettings, c.expected.openSettings) << name;
        EXPECT_EQ(parsed.historyFile, c.expected.historyFile) << name;
        EXPECT_EQ(parsed.simulateTranslocation, c.expected.simulateTranslocation) << name;
        EXPECT_EQ(parsed.toggle, c.expected.toggle) << name;
    }
}

// The program name is never read as an argument, even when it looks like one.
TEST(LaunchArguments, TheProgramNameIsNoArgument) {
    EXPECT_FALSE(hasLaunchFlag({QStringLiteral("-openHome")}, QStringLiteral("-openHome")));
    // Both strings would form a valid pair if the search began at index 0; nullopt shows that it
    // starts after the first entry.
    EXPECT_EQ(launchValue({QStringLiteral("-homeSection"), QStringLiteral("history")}, QStringLiteral("-homeSection")),
              std::nullopt);
}

TEST(LaunchArguments, TestHarnessIsTheVariableWhateverItsValue) {
    // Default construction gives an empty environment, not the process's own, so the first check
    // holds even where the real variable is set.
    QProcessEnvironment environment;
    EXPECT_FALSE(runsUnderTestHarness(environment));
    environment.insert(QStringLiteral("XCTestConfigurationFilePath"), QString());
    EXPECT_TRUE(runsUnderTestHarness(environment));
}
