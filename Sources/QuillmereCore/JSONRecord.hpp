#pragma once

// The JSON form of a plain record, written once as a list of (key, member) pairs:
//
//     template <> struct json::record::Schema<MyRecord> {
//         static constexpr auto fields = std::tuple{field("a", &MyRecord::a), ...};
//     };
//
// One writer and one strict reader walk that list, so the two cannot drift apart. An optional
// member that holds nothing is left out on writing and may be absent or null on reading; every
// other member must be present with its type. A member that is itself a record goes through
// that record's own toJSON and fromJSON.

#include "QuillmereCore/JSONSupport.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace quillmere::json::record {

template <typename Record, typename T> struct Field {
    const char* key;
    T Record::*member;
};

template <typename Record, typename T> constexpr Field<Record, T> field(const char* key, T Record::*member) {
    return {key, member};
}

template <typename Record> struct Schema;

template <typename T>
concept NestedRecord = requires(const T& value, const Value& object, DateEncoding dates) {
    { value.toJSON(dates) } -> std::same_as<Value>;
    { T::fromJSON(object, dates) } -> std::same_as<std::optional<T>>;
};

// ---- one value ---------------------------------------------------------------------------------

inline Value encode(bool value, DateEncoding) {
    return Value(value);
}
inline Value encode(std::int64_t value, DateEncoding) {
    return Value(value);
}
inline Value encode(double value, DateEncoding) {
    return number(value);
}
inline Value encode(float value, DateEncoding) {
    return float32(value);
}
inline Value encode(const std::string& value, DateEncoding) {
    return Value(value);
}
inline Value encode(const UUID& value, DateEncoding) {
    return uuid(value);
}
inline Value encode(const Date& value, DateEncoding dates) {
    return date(value, dates);
}
inline Value encode(const std::vector<double>& values, DateEncoding) {
    Value array = Value::array();
    for (const double value : values) {
        array.push_back(number(value));
    }
    return array;
}
template <NestedRecord T> Value encode(const T& value, DateEncoding dates) {
    return value.toJSON(dates);
}

template <typename T> void put(Value& object, const char* key, const T& value, DateEncoding dates) {
    object[key] = encode(value, dates);
}

template <typename T>
void put(Value& object, const char* key, const std::optional<T>& value, DateEncoding dates) {
    if (value) {
        object[key] = encode(*value, dates);
    }
}

template <typename T> bool get(const Value& object, const char* key, T& out, DateEncoding) {
    return read(object, key, out);
}

inline bool get(const Value& object, const char* key, Date& out, DateEncoding dates) {
    return read(object, key, out, dates);
}

template <NestedRecord T> bool get(const Value& object, const char* key, T& out, DateEncoding dates) {
    const auto it = object.find(key);
    if (it == object.end()) {
        return false;
    }
    auto decoded = T::fromJSON(*it, dates);
    if (!decoded) {
        return false;
    }
    out = std::move(*decoded);
    return true;
}

template <typename T>
bool get(const Value& object, const char* key, std::optional<T>& out, DateEncoding dates) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        out.reset();
        return true;
    }
    T value{};
    if (!get(object, key, value, dates)) {
        return false;
    }
    out = std::move(value);
    return true;
}

// ---- whole records -----------------------------------------------------------------------------

template <typename Record> Value encodeRecord(const Record& record, DateEncoding dates) {
    Value object = Value::object();
    std::apply([&](const auto&... fields) { (put(object, fields.key, record.*(fields.member), dates), ...); },
               Schema<Record>::fields);
    return object;
}

template <typename Record> std::optional<Record> decodeRecord(const Value& object, DateEncoding dates) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    Record record{};
    const bool complete = std::apply(
        [&](const auto&... fields) {
            return (get(object, fields.key, record.*(fields.member), dates) && ...);
        },
        Schema<Record>::fields);
    if (!complete) {
        return std::nullopt;
    }
    return record;
}

} // namespace quillmere::json::record
