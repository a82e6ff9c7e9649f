#pragma once

#include "QuillmereCore/Date.hpp"
#include "QuillmereCore/UUID.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::json {

// Objects keep their keys sorted (std::map), which is the order every writer here wants.
using Value = nlohmann::json;

// How a writer or reader represents dates.
enum class DateEncoding { secondsSinceReference, iso8601 };

// Raised when a value has no JSON form: a non-finite number or text that is not UTF-8.
struct EncodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---- building values -------------------------------------------------------------------------

Value number(double value);
// A 32-bit float is written with the shortest decimal that reads back to the same float,
// so 0.3f prints as 0.3 and not as its widened double.
Value float32(float value);
Value date(const Date& value, DateEncoding encoding);
Value uuid(const UUID& value);

// ---- reading members -------------------------------------------------------------------------
// Each reader returns false when the key is missing or holds a value of another type; the
// caller then fails the whole record. Values are taken as stored, without normalising.

bool read(const Value& object, const char* key, bool& out);
bool read(const Value& object, const char* key, std::int64_t& out);
bool read(const Value& object, const char* key, double& out);
bool read(const Value& object, const char* key, float& out);
bool read(const Value& object, const char* key, std::string& out);
bool read(const Value& object, const char* key, UUID& out);
bool read(const Value& object, const char* key, std::vector<double>& out);
bool read(const Value& object, const char* key, Date& out, DateEncoding encoding);

// An optional member may be absent or null (nothing); present with another type fails.
template <typename T> bool readOptional(const Value& object, const char* key, std::optional<T>& out) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        out.reset();
        return true;
    }
    T value{};
    if (!read(object, key, value)) {
        return false;
    }
    out = std::move(value);
    return true;
}

// ---- text ------------------------------------------------------------------------------------

// Parses strict JSON; NaN and Infinity tokens, trailing garbage and invalid UTF-8 give nothing.
std::optional<Value> parse(std::string_view text);

// Pretty form: sorted keys, two spaces per level, `"key" : value`, "/" escaped as "\/",
// non-ASCII text as is, integral floats without a fraction. Throws EncodeError.
std::string writePretty(const Value& value);
// The same rules without any added white space. Throws EncodeError.
std::string writeCompact(const Value& value);

} // namespace quillmere::json
