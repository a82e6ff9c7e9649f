#include "QuillmereCore/JSONSupport.hpp"

#include "QuillmereCore/UnicodeText.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace quillmere::json {

namespace {

void writeString(std::string& out, const std::string& text) {
    if (!UnicodeText::isValidUTF8(text)) {
        throw EncodeError("string is not valid UTF-8");
    }
    out.push_back('"');
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                static constexpr char hex[] = "0123456789abcdef";
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0x0F]);
            } else {
                out.push_back(ch);
            }
        }
    }
    out.push_back('"');
}

void writeDouble(std::string& out, double value) {
    if (!std::isfinite(value)) {
        throw EncodeError("number is not finite");
    }
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
        out.append(buffer, result.ptr);
        return;
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void write(std::string& out, const Value& value, int indent, bool pretty) {
    switch (value.type()) {
    case Value::value_t::null:
        out += "null";
        break;
    case Value::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        break;
    case Value::value_t::number_integer:
        out += std::to_string(value.get<std::int64_t>());
        break;
    case Value::value_t::number_unsigned:
        out += std::to_string(value.get<std::uint64_t>());
        break;
    case Value::value_t::number_float:
        writeDouble(out, value.get<double>());
        break;
    case Value::value_t::string:
        writeString(out, value.get_ref<const std::string&>());
        break;
    case Value::value_t::array:
    case Value::value_t::object: {
        const bool isObject = value.is_object();
        out.push_back(isObject ? '{' : '[');
        if (value.empty()) {
            out.push_back(isObject ? '}' : ']');
            break;
        }
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            if (pretty) {
                out.push_back('\n');
                out.append(static_cast<std::size_t>(indent + 2), ' ');
            }
            if (isObject) {
                writeString(out, it.key());
                out += pretty ? " : " : ":";
            }
            write(out, *it, indent + 2, pretty);
        }
        if (pretty) {
            out.push_back('\n');
            out.append(static_cast<std::size_t>(indent), ' ');
        }
        out.push_back(isObject ? '}' : ']');
        break;
    }
    case Value::value_t::binary:
    case Value::value_t::discarded:
        throw EncodeError("value has no JSON form");
    }
}

const Value* member(const Value& object, const char* key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

} // namespace

Value number(double value) {
    return Value(value);
}

Value float32(float value) {
    if (!std::isfinite(value)) {
        return Value(static_cast<double>(value));
    }
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    double widened = 0;
    std::from_chars(buffer, written.ptr, widened);
    return Value(widened);
}

Value date(const Date& value, DateEncoding encoding) {
    if (encoding == DateEncoding::iso8601) {
        return Value(value.iso8601());
    }
    return Value(value.secondsSinceReference);
}

Value uuid(const UUID& value) {
    return Value(value.uuidString());
}

bool read(const Value& object, const char* key, bool& out) {
    const Value* v = member(object, key);
    if (v == nullptr || !v->is_boolean()) {
        return false;
    }
    out = v->get<bool>();
    return true;
}

bool read(const Value& object, const char* key, std::int64_t& out) {
    const Value* v = member(object, key);
    if (v == nullptr) {
        return false;
    }
    if (v->is_number_integer() && !v->is_number_unsigned()) {
        out = v->get<std::int64_t>();
        return true;
    }
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return false;
        }
        out = static_cast<std::int64_t>(u);
        return true;
    }
    if (v->is_number_float()) {
        // 5.0 is still the integer 5; 5.5 or 1e30 are not integers.
        const double d = v->get<double>();
        if (d != std::floor(d) || std::fabs(d) >= 9.2e18) {
            return false;
        }
        out = static_cast<std::int64_t>(d);
        return true;
    }
    return false;
}

bool read(const Value& object, const char* key, double& out) {
    const Value* v = member(object, key);
    if (v == nullptr || !v->is_number()) {
        return false;
    }
    out = v->get<double>();
    return true;
}

bool read(const Value& object, const char* key, float& out) {
    double wide = 0;
    if (!read(object, key, wide)) {
        return false;
    }
    out = static_cast<float>(wide);
    return true;
}

bool read(const Value& object, const char* key, std::string& out) {
    const Value* v = member(object, key);
    if (v == nullptr || !v->is_string()) {
        return false;
    }
    out = v->get<std::string>();
    return true;
}

bool read(const Value& object, const char* key, UUID& out) {
    std::string text;
    if (!read(object, key, text)) {
        return false;
    }
    const auto parsed = UUID::fromString(text);
    if (!parsed) {
        return false;
    }
    out = *parsed;
    return true;
}

bool read(const Value& object, const char* key, std::vector<double>& out) {
    const Value* v = member(object, key);
    if (v == nullptr || !v->is_array()) {
        return false;
    }
    std::vector<double> values;
    values.reserve(v->size());
    for (const auto& element : *v) {
        if (!element.is_number()) {
            return false;
        }
        values.push_back(element.get<double>());
    }
    out = std::move(values);
    return true;
}

bool read(const Value& object, const char* key, Date& out, DateEncoding encoding) {
    if (encoding == DateEncoding::iso8601) {
        std::string text;
        if (!read(object, key, text)) {
            return false;
        }
        const auto parsed = Date::fromISO8601(text);
        if (!parsed) {
            return false;
        }
        out = *parsed;
        return true;
    }
    double seconds = 0;
    if (!read(object, key, seconds)) {
        return false;
    }
    out = Date{seconds};
    return true;
}

std::optional<Value> parse(std::string_view text) {
    Value result = Value::parse(text, nullptr, /*allow_exceptions=*/false);
    if (result.is_discarded()) {
        return std::nullopt;
    }
    return result;
}

std::string writePretty(const Value& value) {
    std::string out;
    write(out, value, 0, true);
    return out;
}

std::string writeCompact(const Value& value) {
    std::string out;
    write(out, value, 0, false);
    return out;
}

} // namespace quillmere::json
