/*
 * Turns the desktop's stored fn key value into an FnUsage and gives each case its Japanese label.
 * Whatever cannot be matched becomes changeInputSource, so reading has no failure to handle.
 */
#include "keys/fn_usage.h"

#include <QMetaType>

namespace sorane {

QString displayName(FnUsage usage) {
    switch (usage) {
        case FnUsage::doNothing: return QStringLiteral("何もしない");
        case FnUsage::changeInputSource: return QStringLiteral("入力ソースを変更");
        case FnUsage::emoji: return QStringLiteral("絵文字と記号を表示");
        case FnUsage::dictation: return QStringLiteral("音声入力を開始");
    }
    return {};
}

FnUsage fnUsageFromStored(const QVariant& stored) {
    // The type is tested first because toLongLong would also convert a string such as "2", a
    // Boolean or a double.
    switch (stored.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort: break;
        default: return FnUsage::changeInputSource;
    }
    bool ok = false;
    const qlonglong value = stored.toLongLong(&ok);
    if (!ok) return FnUsage::changeInputSource;
    // Compared in 64 bits: 4294967298 matches nothing, while cut to 32 bits it would pass for 2.
    for (FnUsage usage : allFnUsages)
        if (rawValue(usage) == value) return usage;
    return FnUsage::changeInputSource;
}

FnUsage readFnUsage(const FnKeySetting& setting) { return fnUsageFromStored(setting.storedFnUsage()); }

}  // namespace sorane
