/*
 * Checks how a stored fn key setting becomes an FnUsage, and that the raw values and display names
 * follow the order of the enum's list. The conversion is a table of stored values with their
 * expected results, where whatever is not accepted falls back to changeInputSource.
 */
#include "keys/fn_usage.h"

#include "platform/linux/fn_key_setting_linux.h"

#include <gtest/gtest.h>

namespace sorane {
namespace {

TEST(FnUsage, ReadsOnlyTheIntegersZeroToThree) {
    // The stored type counts as well as the value: "0", 0.0 and false would all convert to 0, yet
    // they fall back. 1 << 32 is 4294967296, whose low 32 bits are 0, so narrowing before the
    // range check would wrongly give doNothing.
    const std::vector<std::pair<QVariant, FnUsage>> cases = {
        {QVariant(), FnUsage::changeInputSource},
        {QVariant(0), FnUsage::doNothing},
        {QVariant(1), FnUsage::changeInputSource},
        {QVariant(2), FnUsage::emoji},
        {QVariant(3), FnUsage::dictation},
        {QVariant(7), FnUsage::changeInputSource},
        {QVariant(-1), FnUsage::changeInputSource},
        {QVariant(qlonglong(2)), FnUsage::emoji},
        {QVariant(3u), FnUsage::dictation},
        {QVariant(qlonglong(1) << 32), FnUsage::changeInputSource},
        {QVariant(QStringLiteral("0")), FnUsage::changeInputSource},
        {QVariant(0.0), FnUsage::changeInputSource},
        {QVariant(false), FnUsage::changeInputSource},
    };
    for (const auto& [stored, expected] : cases)
        EXPECT_EQ(fnUsageFromStored(stored), expected) << stored.toString().toStdString() << " " << stored.typeName();
}

TEST(FnUsage, NamesAndRawValues) {
    // Indexed by raw value, so the order here must match allFnUsages.
    const QStringList names = {"何もしない", "入力ソースを変更", "絵文字と記号を表示", "音声入力を開始"};
    for (std::size_t i = 0; i < allFnUsages.size(); ++i) {
        EXPECT_EQ(rawValue(allFnUsages[i]), static_cast<int>(i));
        EXPECT_EQ(displayName(allFnUsages[i]), names[static_cast<qsizetype>(i)]);
    }
}

TEST(FnUsage, TheLinuxDesktopReadsAsDoNothing) { EXPECT_EQ(readFnUsage(DesktopFnKeySetting{}), FnUsage::doNothing); }

}  // namespace
}  // namespace sorane
