#pragma once

#include <QString>

#include <array>
#include <optional>

namespace sorane {

// The guide window's topics; raw values are the words of the "-guideTopic" launch argument.
enum class GuideTopic { setup, key, dictate, retry, settings, trouble };

inline constexpr std::array allGuideTopics{GuideTopic::setup, GuideTopic::key, GuideTopic::dictate,
                                           GuideTopic::retry, GuideTopic::settings, GuideTopic::trouble};

QString rawValue(GuideTopic topic);
// Exact raw values only.
std::optional<GuideTopic> guideTopicFromRaw(const QString& raw);

}  // namespace sorane
