/*
 * Checks the tray's menu rows, icon choice and icon colours as plain values, with no application
 * model behind them. A TrayMenuState goes into trayMenuRows, the rows that come back are flattened
 * to strings, and the result is compared with a table. Tables of the same kind say which icon
 * belongs to a phase and which colour suits a panel. The drawing tests render an icon and judge it
 * by its pixels, so they hold even if the artwork changes shape.
 */
#include "ui/app_icons.h"
#include "ui/readable_colors.h"
#include "ui/tray_menu.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

using namespace sorane;
using Phase = VoiceInputController::Phase;

namespace {

// A row as one line: "T:" text row, "B:" enabled button, "b:" disabled button, "---" separator.
QStringList render(const std::vector<TrayMenuRow>& rows) {
    QStringList out;
    for (const TrayMenuRow& row : rows) {
        switch (row.kind) {
        case TrayMenuRow::Kind::separator: out << QStringLiteral("---"); break;
        case TrayMenuRow::Kind::text:
            // An enabled text row gets a mark of its own, which no expected list holds, so a
            // caption that became clickable fails the comparison instead of passing as plain text.
            out << (row.enabled ? QStringLiteral("T!:") : QStringLiteral("T:")) + row.text;
            break;
        case TrayMenuRow::Kind::button:
            out << (row.enabled ? QStringLiteral("B:") : QStringLiteral("b:")) + row.text;
            break;
        }
    }
    return out;
}

// The rows that close the menu in every state of RowsPerState, which appends them to each case's
// own. The narrow literals rely on QString's implicit conversion from UTF-8; a build with
// QT_NO_CAST_FROM_ASCII would refuse them.
const QStringList windowRows{"---", "B:ホーム…", "B:辞書…", "B:使い方…", "B:設定…", "B:終了"};

// The state the cases start from. Fields not set here keep the defaults of TrayMenuState, and the
// first case of RowsPerState pins what those give: no setup row, no result or problem row, and
// nothing to insert again.
TrayMenuState idleReady() {
    TrayMenuState state;
    state.phase = Phase::idle;
    state.key = TriggerKey::rightControl;
    state.mode = PressMode::toggle;
    return state;
}

}  // namespace

// Every row in order, its text and whether it can be chosen, for the states the menu must tell apart.
TEST(TrayMenu, RowsPerState) {
    // A case names only what differs from idleReady, as an edit of a state it is handed.
    struct Case {
        const char* name;
        std::function<void(TrayMenuState&)> change;
        QStringList rows;  // windowRows follow
    } cases[] = {
        {"first launch: no last text, nothing waiting", [](TrayMenuState&) {},
         {"T:右の Ctrlを1回押すと聞き始めます", "B:話す", "b:最後の文をもう一度入れる"}},
        {"fn key in toggle mode",
         [](TrayMenuState& s) { s.key = TriggerKey::fn; },
         {"T:fn キーを1回押すと聞き始めます", "B:話す", "b:最後の文をもう一度入れる"}},
        {"hold mode, a last text to insert again",
         [](TrayMenuState& s) {
             s.mode = PressMode::hold;
             s.key = TriggerKey::rightShift;
             // While idle, a last text enables the insert-again row. The listening and finishing
             // cases below set the same flag and still expect the row disabled, so the phase
             // outweighs it.
             s.hasLastText = true;
         },
         {"T:右の ⇧ Shiftを押している間だけ聞きます", "B:話す", "B:最後の文をもう一度入れる"}},
        {"trusted but the microphone denied: setup row",
         [](TrayMenuState& s) { s.permissionsReady = false; },
         {"T:右の Ctrlを1回押すと聞き始めます", "B:初期設定を済ませる…", "B:話す", "b:最後の文をもう一度入れる"}},
        {"listening in toggle mode, with an old problem and a copied-only result",
         [](TrayMenuState& s) {
             s.phase = Phase::listening;
             s.hasLastText = true;
             // Three text rows come together here, which fixes their order: the phase line, the
             // last result, then the problem.
             s.lastResult = InsertResult::copiedOnly;
             s.lastError = QStringLiteral("マイクが見つかりません");
         },
         {"T:聞いています: もう1回押すと止めて入れます(Esc で取り消し)", "T:文字はクリップボードに入れました。Ctrl+V で貼れます",
          "T:マイクが見つかりません", "B:完了", "B:取り消す", "b:最後の文をもう一度入れる"}},
        {"idle after a text that reached neither the window nor a clipboard",
         [](TrayMenuState& s) {
             s.hasLastText = true;
             // The failure is told in a text row, and the last text can still be inserted again
             // from the idle menu.
             s.lastResult = InsertResult::unreachable;
         },
         {"T:右の Ctrlを1回押すと聞き始めます", "T:文字をこの窓にもクリップボードにも入れられませんでした", "B:話す",
          "B:最後の文をもう一度入れる"}},
        {"listening in hold mode",
         [](TrayMenuState& s) {
             s.phase = Phase::listening;
             s.mode = PressMode::hold;
             // A pasted result adds no row, unlike copiedOnly and unreachable, which need telling.
             s.lastResult = InsertResult::pasted;
         },
         {"T:聞いています: 離すと入れます(Esc で取り消し)", "B:完了", "B:取り消す", "b:最後の文をもう一度入れる"}},
        {"finishing: talk disabled, no cancel, no insert again",
         [](TrayMenuState& s) {
             s.phase = Phase::finishing;
             s.hasLastText = true;
         },
         {"T:文字にしています…", "b:話す", "b:最後の文をもう一度入れる"}},
        {"an empty candidate list is no list",
         [](TrayMenuState& s) { s.candidateCount = 0; },
         {"T:右の Ctrlを1回押すと聞き始めます", "B:話す", "b:最後の文をもう一度入れる"}},
        {"three candidates waiting",
         [](TrayMenuState& s) { s.candidateCount = 3; },
         {"T:右の Ctrlを1回押すと聞き始めます", "B:話す", "b:最後の文をもう一度入れる", "B:確認待ちの言葉 3 件…"}},
        {"a session notice below the problem row",
         [](TrayMenuState& s) {
             s.lastError = QStringLiteral("文字起こしの失敗");
             s.sessionNotice = QStringLiteral("Wayland のセッションです");
             // A skipped result adds no row either, so the notice follows the problem directly.
             s.lastResult = InsertResult::skipped;
         },
         {"T:右の Ctrlを1回押すと聞き始めます", "T:文字起こしの失敗", "T:Wayland のセッションです", "B:話す",
          "b:最後の文をもう一度入れる"}},
    };
    for (const Case& c : cases) {
        // A fresh state for each case; otherwise an error or a candidate count set by one would
        // show up in the rows of the next.
        TrayMenuState state = idleReady();
        c.change(state);
        // List equality covers order and length, so a row too many fails as well. The first case
        // has 3 rows of its own and 6 from windowRows, 9 in all; three waiting candidates make it
        // 10, with their row last before the separator.
        EXPECT_EQ(render(trayMenuRows(state)), c.rows + windowRows) << c.name;
    }
}

// Trust changes the icon only while idle, where its lack puts the xmark badge on the microphone.
// Listening and finishing look the same either way.
TEST(TrayMenu, IconPerPhase) {
    struct Case {
        Phase phase;
        bool trusted;
        TrayIconKind icon;
    } cases[] = {
        {Phase::idle, true, TrayIconKind::mic},           {Phase::idle, false, TrayIconKind::micBadgeXmark},
        {Phase::listening, true, TrayIconKind::waveform}, {Phase::listening, false, TrayIconKind::waveform},
        {Phase::finishing, true, TrayIconKind::ellipsis}, {Phase::finishing, false, TrayIconKind::ellipsis},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trayIconKind(c.phase, c.trusted), c.icon) << int(c.phase) << ' ' << c.trusted;
}

// The shipped icons load from the program itself; the listening one is red, the others a neutral grey.
TEST(TrayMenu, IconsAreShippedAndOnlyListeningIsRed) {
    for (TrayIconKind kind :
         {TrayIconKind::mic, TrayIconKind::micBadgeXmark, TrayIconKind::waveform, TrayIconKind::ellipsis}) {
        // Kept as a reference because the check below compares addresses; a copy here would have
        // an address of its own and fail it.
        const QIcon& icon = trayIcon(kind);
        ASSERT_FALSE(icon.isNull()) << trayIconName(kind).toStdString();
        EXPECT_EQ(&icon, &trayIcon(kind)) << "built once";
        // A pixmap may come back in another size than asked for, so the loops take their limits
        // from the image and not from 32.
        const QImage image = icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
        int red = 0, grey = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Leaves out transparent and soft edge pixels, so the counts rest on the solid
                // parts of the drawing.
                if (c.alpha() < 200) continue;
                // The two tests leave a gap between them: (200, 30, 30) counts as red, (120, 122,
                // 118) as grey, and (200, 120, 110) as neither.
                if (c.red() > 180 && c.green() < 90 && c.blue() < 90) ++red;
                else if (std::abs(c.red() - c.green()) < 8 && std::abs(c.green() - c.blue()) < 8) ++grey;
            }
        if (kind == TrayIconKind::waveform) {
            // A minimum count makes a blank picture fail, which the check for no grey alone would
            // let through.
            EXPECT_GT(red, 20);
            EXPECT_EQ(grey, 0);
        } else {
            EXPECT_GT(grey, 20) << trayIconName(kind).toStdString();
            EXPECT_EQ(red, 0) << trayIconName(kind).toStdString();
        }
    }
    EXPECT_FALSE(soraneIcon(QString::fromLatin1(applicationIconName)).isNull());
    // An unknown name must give a null icon. Without this, a fallback picture could make the check
    // on the application icon pass with nothing shipped.
    EXPECT_TRUE(soraneIcon(QStringLiteral("sorane-no-such-icon")).isNull());
}

// The tray's own texts name what a Linux user has, for every key, mode and phase.
TEST(TrayMenu, TextsInLinuxWording) {
    // Searched for as parts of a text and with case, so "Mac" is also found inside a longer word.
    const QStringList foreignNouns{"Mac", "⌘", "⌥", "⌃", "🌐", "Command", "Option", "Finder", "メニューバー"};
    TrayMenuState state;
    // Switches on rows that depend on more than key, mode and phase, so that the result, setup and
    // candidate texts are searched too.
    state.lastResult = InsertResult::copiedOnly;
    state.permissionsReady = false;
    state.candidateCount = 1;
    QStringList texts;
    for (TriggerKey key : allTriggerKeys)
        for (PressMode mode : allPressModes)
            for (Phase phase : {Phase::idle, Phase::listening, Phase::finishing}) {
                state.key = key;
                state.mode = mode;
                state.phase = phase;
                for (const TrayMenuRow& row : trayMenuRows(state)) texts << row.text;
            }
    // Three texts that must have been collected. Without them an empty list would pass, as the
    // loop below would have nothing to check.
    EXPECT_TRUE(texts.contains(QStringLiteral("文字はクリップボードに入れました。Ctrl+V で貼れます")));
    EXPECT_TRUE(texts.contains(QStringLiteral("右の Superを1回押すと聞き始めます")));
    EXPECT_TRUE(texts.contains(QStringLiteral("右の Altを押している間だけ聞きます")));
    for (const QString& text : texts)
        for (const QString& noun : foreignNouns) EXPECT_FALSE(text.contains(noun)) << text.toStdString();
}

// In a tray that shows icons as drawn, the symbolic icons take the colour the tray asks for,
// else the one of dark and light that stands out on its panel (the theme's grey on a light
// panel is 1.3:1); a tray that recolours them, or one whose looks are unknown, keeps them.
TEST(TrayIconColour, FollowsTheTraysPanel) {
    const struct Case {
        const char* name;
        // In the table the look's last two values are the tray's foreground and background. The
        // first case has a known background and still expects no colour, so the leading true
        // outweighs it.
        TrayPanelLook look;
        std::optional<QRgb> colour;
    } cases[] = {
        {"status notifier host", {true, std::nullopt, 0xdcdad5}, std::nullopt},
        {"unknown panel", {false, std::nullopt, std::nullopt}, std::nullopt},
        {"the tray's own colour", {false, 0x123456, 0xdcdad5}, 0x123456},
        {"light panel", {false, std::nullopt, 0xdcdad5}, 0x2e3436},
        {"dark panel", {false, std::nullopt, 0x2b2b2b}, 0xeeeeec},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QColor> colour = trayIconColour(c.look);
        // Has to end the test on a mismatch, because the expected colour is dereferenced below.
        ASSERT_EQ(colour.has_value(), c.colour.has_value());
        if (!colour) continue;
        // QColor::rgb sets the alpha byte, giving 0xff2e3436 where the table says 0x2e3436, so
        // both sides are cut down to their colour bits.
        EXPECT_EQ(colour->rgb() & 0xffffff, *c.colour & 0xffffff);
        // A colour the tray asks for is taken as it is, whatever its contrast; only one chosen
        // here must stand out. The background is read without a check, so a new case that expects
        // a colour needs a foreground or a background.
        if (!c.look.foreground) {
            EXPECT_GE(contrastRatio(*colour, QColor(QRgb(*c.look.background))), 3.0);
        }
    }
}

// The recoloured icons are drawn in that one colour; the listening icon keeps its red.
TEST(TrayIconColour, IconsAreDrawnInIt) {
    // The same colour that the light panel case above expects, 0x2e3436.
    const QColor dark(0x2e, 0x34, 0x36);
    for (TrayIconKind kind : {TrayIconKind::mic, TrayIconKind::micBadgeXmark, TrayIconKind::ellipsis}) {
        const QImage image = trayIcon(kind, dark).pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Stricter than the limit of 200 above: the colour is compared almost exactly
                // here, and blending or rounding at softer pixels would shift it.
                if (c.alpha() < 250) continue;
                ++opaque;
                // The three differences are added up, which leaves room for rounding: (48, 53, 56)
                // is off by 2 + 1 + 2 = 5 and passes, (50, 55, 57) is off by 10 and fails.
                EXPECT_LE(std::abs(c.red() - dark.red()) + std::abs(c.green() - dark.green()) + std::abs(c.blue() - dark.blue()), 6)
                    << trayIconName(kind).toStdString();
            }
        // An icon with nothing solid in it would pass the colour check without a single
        // comparison.
        EXPECT_GT(opaque, 40) << trayIconName(kind).toStdString();
    }
    const QImage listening =
        trayIcon(TrayIconKind::waveform, dark).pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage theirs = trayIcon(TrayIconKind::waveform).pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
    // Compares the whole picture, so asking for a colour must not change one pixel of the
    // listening icon.
    EXPECT_EQ(listening, theirs);
}
