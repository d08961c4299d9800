#pragma once

#include "platform/preferences.h"

#include <QByteArray>
#include <QJsonObject>

#include <map>
#include <optional>

namespace sorane {

// The preferences file: one JSON object, Booleans and strings as themselves, data as
// {"data": base64}. Values of kinds this store does not know (numbers, arrays, null, other
// objects) were put there by another writer: they are kept apart, read as missing, and written
// back as they were.
struct PreferencesDocument {
    std::map<QString, PreferenceValue> values;
    QJsonObject others;

    bool operator==(const PreferencesDocument&) const = default;
};

// nullopt when the bytes are not one JSON object.
std::optional<PreferencesDocument> decodePreferences(const QByteArray& json);
QByteArray encodePreferences(const PreferencesDocument& document);

}  // namespace sorane
