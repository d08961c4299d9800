/*
 * Turns guide topics into their words and back; the reverse lookup compares against the forward
 * switch, so both directions share one spelling.
 */
#include "app/guide_topic.h"

namespace sorane {

QString rawValue(GuideTopic topic) {
    switch (topic) {
    case GuideTopic::setup: return QStringLiteral("setup");
    case GuideTopic::key: return QStringLiteral("key");
    case GuideTopic::dictate: return QStringLiteral("dictate");
    case GuideTopic::retry: return QStringLiteral("retry");
    case GuideTopic::settings: return QStringLiteral("settings");
    case GuideTopic::trouble: return QStringLiteral("trouble");
    }
    // Reached only by a value outside the enumerators, for instance one made by a cast.
    return {};
}

std::optional<GuideTopic> guideTopicFromRaw(const QString& raw) {
    for (GuideTopic topic : allGuideTopics)
        if (rawValue(topic) == raw) return topic;
    return std::nullopt;
}

}  // namespace sorane
