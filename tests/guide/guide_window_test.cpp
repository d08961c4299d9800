#include "guide/qml_warnings.h"
#include "guide/window_fixture.h"
#include "ui/guide_model.h"

#include <QSignalSpy>

namespace sorane {
namespace {

using namespace testing;
using Phase = VoiceInputController::Phase;

class GuideWindowTest : public ::testing::Test {
protected:
    WindowFixture f;
    QmlWarnings warnings;

    void TearDown() override { EXPECT_TRUE(warnings.lines().isEmpty()) << warnings.lines().join('\n').toStdString(); }

    QQuickWindow* openGuide() {
        QQuickWindow* window = f.open(QStringLiteral("guide"));
        EXPECT_TRUE(window);
        return window;
    }
    GuideModel* guideOf(QQuickWindow* window) { return qobject_cast<GuideModel*>(find(window, QStringLiteral("guideModel"))); }
    QQuickItem* detail(QQuickWindow* window) { return item(window, QStringLiteral("guideDetail")); }
    void show(QQuickWindow* window, const char* topic) {
        guideOf(window)->setTopic(QString::fromLatin1(topic));
        QCoreApplication::processEvents();
    }
};

TEST_F(GuideWindowTest, OpeningMarksTheGuideSeenAndRereadsTheDesktop) {
    f.accessibility->trusted = false;
    f.make();
    EXPECT_FALSE(f.model->settings().guideSeen());
    f.accessibility->trusted = true;  // granted while no window was open
    QQuickWindow* window = openGuide();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title(), QStringLiteral("Sorane の使い方"));
    EXPECT_GE(window->minimumWidth(), 820);
    EXPECT_GE(window->minimumHeight(), 600);
    EXPECT_TRUE(f.model->settings().guideSeen());
    EXPECT_TRUE(f.defaults.boolValue(QStringLiteral("guideSeen")).value_or(false));
    EXPECT_TRUE(f.model->accessibilityTrusted());
    EXPECT_EQ(guideOf(window)->topic(), QStringLiteral("setup"));
    QQuickItem* topics = item(window, QStringLiteral("guideTopics"));
    ASSERT_TRUE(shown(topics));
    EXPECT_GE(topics->width(), 210);
    EXPECT_LE(topics->width(), 290);
}

}  // namespace
}  // namespace sorane
