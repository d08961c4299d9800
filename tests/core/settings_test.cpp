/*
 * Checks how the voice input choices are defaulted, read from a key-value store and written back
 * to it. The settings tests seed a store, build a VoiceInputSettings on it and compare the getters
 * with the raw stored values, because construction already moves an old trigger key and may remove
 * a stored text. The callback given to the constructor decides whether the last text may be kept
 * in the store. Settings and store stay linked afterwards, so setters show up in the store's write
 * list, while signal spies tell a real change from a repeated value. The last test covers the
 * enums' raw values and names.
 */
#include "core/settings.h"
#include "fakes/full_disk.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>

namespace sorane {
namespace {

using Values = std::map<QString, PreferenceValue>;

TEST(VoiceInputSettings, EmptyStoreGivesDefaultsAndWritesOnlyTheFlag) {
    MemoryPreferences store;
    VoiceInputSettings settings(store, [] { return true; });
    EXPECT_EQ(settings.key(), TriggerKey::rightControl);
    EXPECT_EQ(settings.mode(), PressMode::toggle);
    EXPECT_EQ(settings.language(), InputLanguage::ja);
    EXPECT_TRUE(settings.sounds());
    EXPECT_TRUE(settings.showOverlay());
    EXPECT_FALSE(settings.lastText());
    EXPECT_FALSE(settings.guideSeen());
    EXPECT_FALSE(settings.accessibilityPrompted());
    // The one write is the migration flag; defaults are not written back, so the store holds no
    // choice the user never made. ASSERT rather than EXPECT, because the next line indexes the
    // list.
    ASSERT_EQ(store.writes().size(), 1u);
    EXPECT_EQ(store.writes()[0].first, QStringLiteral("keyMovedToFn"));
    EXPECT_EQ(store.boolValue(QStringLiteral("keyMovedToFn")), true);
}

// Of the stored keys tried here, rightCommand without the flag is the one that is moved; the
// others keep their stored value, readable or not.
TEST(VoiceInputSettings, TriggerKeyMigration) {
    struct Case {
        const char* name;
        Values stored;
        TriggerKey expected;
        // What the store gives as a string under "key" once the settings exist. It is nullopt for
        // a missing key and also for a value of another type, such as the stored true.
        std::optional<QString> storedAfter;
    };
    // The first two rows differ only in the flag: without it rightCommand becomes fn in the getter
    // and in the store, with it rightCommand counts as the user's own choice. For "leftCommand"
    // getter and store differ on purpose: the getter gives rightControl and the store keeps the
    // text.
    const std::vector<Case> cases = {
        {"rightCommand before the flag moves to fn", {{"key", QStringLiteral("rightCommand")}}, TriggerKey::fn,
         QStringLiteral("fn")},
        {"rightCommand after the flag stays",
         {{"key", QStringLiteral("rightCommand")}, {"keyMovedToFn", true}}, TriggerKey::rightCommand,
         QStringLiteral("rightCommand")},
        {"rightOption without the flag stays", {{"key", QStringLiteral("rightOption")}}, TriggerKey::rightOption,
         QStringLiteral("rightOption")},
        {"fn stays fn", {{"key", QStringLiteral("fn")}}, TriggerKey::fn, QStringLiteral("fn")},
        {"unknown raw value reads as right Ctrl, not written back", {{"key", QStringLiteral("leftCommand")}},
         TriggerKey::rightControl, QStringLiteral("leftCommand")},
        {"a key of another kind reads as right Ctrl", {{"key", true}}, TriggerKey::rightControl, std::nullopt},
        {"missing key", {}, TriggerKey::rightControl, std::nullopt},
    };
    for (const Case& c : cases) {
        MemoryPreferences store(c.stored);
        VoiceInputSettings settings(store, [] { return true; });
        EXPECT_EQ(settings.key(), c.expected) << c.name;
        EXPECT_EQ(store.stringValue(QStringLiteral("key")), c.storedAfter) << c.name;
        // The flag is set even where nothing was moved; otherwise a rightCommand chosen later
        // would be taken for an old value at the next start.
        EXPECT_EQ(store.boolValue(QStringLiteral("keyMovedToFn")), true) << c.name;
    }
}

TEST(VoiceInputSettings, MigrationHappensOnce) {
    MemoryPreferences store(Values{{"key", QStringLiteral("rightCommand")}});
    { VoiceInputSettings first(store, [] { return true; }); }
    // Finds the flag and the "fn" that the first object left in the same store.
    VoiceInputSettings again(store, [] { return true; });
    EXPECT_EQ(again.key(), TriggerKey::fn);
    // Choosing the old value again must last: a migration that looked at the value alone would
    // turn it back to fn in the third object.
    again.setKey(TriggerKey::rightCommand);
    VoiceInputSettings third(store, [] { return true; });
    EXPECT_EQ(third.key(), TriggerKey::rightCommand);
}

TEST(VoiceInputSettings, UnreadableValuesFallBack) {
    // Two kinds of misfit: strings that are no raw value ("Hold" differs from "hold" in case
    // alone, "fr" is no offered language) and values of the wrong type (text or bytes for a bool,
    // a bool for a text).
    MemoryPreferences store(Values{{"mode", QStringLiteral("Hold")},
                                   {"language", QStringLiteral("fr")},
                                   {"sounds", QStringLiteral("false")},
                                   {"overlay", QByteArray("0")},
                                   {"guideSeen", QStringLiteral("yes")},
                                   {"lastDictation", true}});
    VoiceInputSettings settings(store, [] { return true; });
    EXPECT_EQ(settings.mode(), PressMode::toggle);
    EXPECT_EQ(settings.language(), InputLanguage::ja);
    // No conversion is tried: the text "false" does not switch sounds off, the default true holds.
    EXPECT_TRUE(settings.sounds());
    EXPECT_TRUE(settings.showOverlay());
    EXPECT_FALSE(settings.guideSeen());
    EXPECT_FALSE(settings.lastText());
}

TEST(VoiceInputSettings, StoredValuesAreRead) {
    // Each value here differs from its default, so a getter that ignored the store would fail.
    MemoryPreferences store(Values{{"mode", QStringLiteral("hold")},
                                   {"language", QStringLiteral("zh-Hans")},
                                   {"sounds", false},
                                   {"overlay", false},
                                   {"lastDictation", QStringLiteral("こんにちは")},
                                   {"guideSeen", true},
                                   {"accessibilityPrompted", true}});
    VoiceInputSettings settings(store, [] { return true; });
    EXPECT_EQ(settings.mode(), PressMode::hold);
    EXPECT_EQ(settings.language(), InputLanguage::zhHans);
    EXPECT_FALSE(settings.sounds());
    EXPECT_FALSE(settings.showOverlay());
    EXPECT_EQ(settings.lastText(), QStringLiteral("こんにちは"));
    EXPECT_TRUE(settings.guideSeen());
    EXPECT_TRUE(settings.accessibilityPrompted());
}

TEST(VoiceInputSettings, LastTextStaysInMemoryWhenHistoryIsOff) {
    MemoryPreferences store(Values{{"lastDictation", QStringLiteral("前の文")}});
    VoiceInputSettings settings(store, [] { return false; });
    EXPECT_FALSE(settings.lastText());
    // With history off, construction removes the earlier text from the store; hiding it from the
    // getter would not be enough.
    EXPECT_FALSE(store.value(QStringLiteral("lastDictation")));
    settings.setLastText(QStringLiteral("新しい文"));
    EXPECT_EQ(settings.lastText(), QStringLiteral("新しい文"));
    EXPECT_FALSE(store.value(QStringLiteral("lastDictation")));
}

TEST(VoiceInputSettings, LastTextIsStoredAndRemoved) {
    MemoryPreferences store;
    VoiceInputSettings settings(store, [] { return true; });
    settings.setLastText(QStringLiteral("文"));
    EXPECT_EQ(store.stringValue(QStringLiteral("lastDictation")), QStringLiteral("文"));
    // Clearing the text removes the entry instead of storing an empty one.
    settings.setLastText(std::nullopt);
    EXPECT_FALSE(store.value(QStringLiteral("lastDictation")));
}

TEST(VoiceInputSettings, EqualAssignmentWritesButDoesNotNotify) {
    MemoryPreferences store;
    VoiceInputSettings settings(store, [] { return true; });
    QSignalSpy sounds(&settings, &VoiceInputSettings::soundsChanged);
    QSignalSpy key(&settings, &VoiceInputSettings::keyChanged);
    QSignalSpy lastText(&settings, &VoiceInputSettings::lastTextChanged);
    // Drops the migration flag's write, so the count below covers the three setters alone.
    store.clearWrites();

    settings.setSounds(true);
    settings.setKey(TriggerKey::rightControl);
    settings.setLastText(std::nullopt);
    EXPECT_EQ(sounds.count(), 0);
    EXPECT_EQ(key.count(), 0);
    EXPECT_EQ(lastText.count(), 0);
    // Three equal assignments make three writes and no signal.
    EXPECT_EQ(store.writes().size(), 3u);

    settings.setSounds(false);
    settings.setKey(TriggerKey::rightShift);
    settings.setLastText(QStringLiteral("a"));
    // Repeats the value just set, so the count for the last text stays at 1.
    settings.setLastText(QStringLiteral("a"));
    EXPECT_EQ(sounds.count(), 1);
    EXPECT_EQ(key.count(), 1);
    EXPECT_EQ(lastText.count(), 1);
    EXPECT_EQ(store.stringValue(QStringLiteral("key")), QStringLiteral("rightShift"));
}

// A choice that cannot be stored is not made: the control goes back to what the store holds,
// and the failure shows until a later choice is stored.
TEST(VoiceInputSettings, AChoiceThatCannotBeStoredIsNotMade) {
    testing::FillablePreferences store;
    VoiceInputSettings settings(store, [] { return true; });
    QSignalSpy failed(&settings, &VoiceInputSettings::saveFailedChanged);
    // Filled only after construction, so the failures below come from the setters and not from the
    // migration flag.
    store.full = true;
    // Each entry tries a value other than the default and returns whether the getter still gives
    // the default.
    const std::vector<std::pair<const char*, std::function<bool()>>> choices = {
        {"key", [&] { settings.setKey(TriggerKey::rightShift); return settings.key() == TriggerKey::rightControl; }},
        {"mode", [&] { settings.setMode(PressMode::hold); return settings.mode() == PressMode::toggle; }},
        {"language", [&] { settings.setLanguage(InputLanguage::en); return settings.language() == InputLanguage::ja; }},
        {"sounds", [&] { settings.setSounds(false); return settings.sounds(); }},
        {"overlay", [&] { settings.setShowOverlay(false); return settings.showOverlay(); }},
    };
    for (const auto& [name, unchanged] : choices) {
        EXPECT_TRUE(unchanged()) << name;
        EXPECT_TRUE(settings.saveFailed()) << name;
    }
    // Five failures give one signal, because saveFailed turns true at the first and stays so; the
    // stored choice below turns it false and makes the second.
    EXPECT_EQ(failed.count(), 1);
    EXPECT_FALSE(store.value(QStringLiteral("sounds")));
    store.full = false;
    settings.setSounds(false);
    EXPECT_FALSE(settings.sounds());
    EXPECT_FALSE(settings.saveFailed());
    EXPECT_EQ(failed.count(), 2);
}

TEST(Enums, RawValuesAndNamesRoundTrip) {
    for (TriggerKey k : allTriggerKeys) EXPECT_EQ(triggerKeyFromRaw(rawValue(k)), k);
    for (PressMode m : allPressModes) EXPECT_EQ(pressModeFromRaw(rawValue(m)), m);
    for (InputLanguage l : allInputLanguages) EXPECT_EQ(inputLanguageFromRaw(rawValue(l)), l);
    EXPECT_EQ(rawValue(InputLanguage::zhHans), QStringLiteral("zh-Hans"));
    EXPECT_EQ(displayName(PressMode::hold), QStringLiteral("押している間だけ聞く"));
    EXPECT_EQ(displayName(InputLanguage::zhHans), QStringLiteral("中国語(簡体字)"));
    EXPECT_TRUE(isJapanese(InputLanguage::ja));
    EXPECT_FALSE(isJapanese(InputLanguage::en));
    // Raw values are matched with their case, as with "Hold" above.
    EXPECT_FALSE(inputLanguageFromRaw(QStringLiteral("JA")));
}

}  // namespace
}  // namespace sorane
