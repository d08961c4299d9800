#include "fakes/xvfb_server.h"
#include "platform/linux/selection_reader.h"

#include <gtest/gtest.h>

#include "fakes/x_selection_owner.h"  // Xlib's macros: after every other header

namespace sorane {
namespace {

using namespace std::chrono_literals;

// A selection larger than one request arrives whole and in order, however many pieces it takes.
TEST(XSelectionReader, ALargeSelectionHandedOverInPiecesArrivesWhole) {
    testing::XvfbServer server;
    if (!server.start()) GTEST_SKIP() << server.error().toStdString();
    QByteArray html(600 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < html.size(); ++i) html[i] = static_cast<char>('a' + i % 23);
    testing::XSelectionOwner owner(server.displayName(), "CLIPBOARD", {{"text/html", html}}, 64 * 1024);
    ASSERT_TRUE(owner.owns());

    XSelectionReader reader(server.displayName());
    ASSERT_TRUE(reader.isUsable());
    const auto targets = reader.targets("CLIPBOARD", QDeadlineTimer(5s));
    ASSERT_TRUE(targets);
    EXPECT_TRUE(targets->contains("text/html"));
    const std::optional<QByteArray> read = reader.read("CLIPBOARD", "text/html", QDeadlineTimer(10s));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), html.size());
    EXPECT_TRUE(*read == html);
    EXPECT_EQ(owner.piecesSent(), 10);
    EXPECT_EQ(reader.read("CLIPBOARD", "image/png", QDeadlineTimer(5s)), std::nullopt);
}

}  // namespace
}  // namespace sorane
