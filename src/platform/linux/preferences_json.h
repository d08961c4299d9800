#pragma once

#include "platform/preferences.h"

#include <QByteArray>

#include <map>
#include <optional>

namespace sorane {

// The preferences file: one JSON object, Booleans and strings as themselves, data as
// {"data": base64}. Every member is kept as the text the file had for it (or the store last gave
// it), and written back as that text until the store sets or removes its key: other writers' numbers, arrays, null and
// objects, a data object with keys of its own, and anything this store cannot read (a number out
// of range, base64 that does not decode, bytes that are not UTF-8) all survive a save. A member
// that cannot be read reads as missing; only a file that is not one JSON object is unreadable.
struct PreferencesDocument {
    struct Member {
        QByteArray name;  // the key as the file spells it, quotes and escapes included
        QByteArray text;  // the value as the file spells it
        bool operator==(const Member&) const = default;
    };
    std::map<QString, PreferenceValue> values;  // the members that read
    std::map<QString, Member> kept;             // every member

    void set(const QString& key, const PreferenceValue& value);
    void remove(const QString& key);

    bool operator==(const PreferencesDocument&) const = default;
};

// nullopt when the bytes are not one JSON object.
std::optional<PreferencesDocument> decodePreferences(const QByteArray& json);
QByteArray encodePreferences(const PreferencesDocument& document);

}  // namespace sorane
