// Reading fields of a service's JSON answer without nlohmann::json's exceptions, for the
// answer readers of the Tiny Tiny RSS and Nextcloud News services: every helper checks the
// type first and throws TSyncError of kind NotTheApi for a value of the wrong shape, so a
// hostile answer cannot end in anything else. Internal to tw_sync (the library links the
// JSON library privately); not for other layers.
#pragma once

#include "sync/sync_service.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw::json_fields {

using Json = nlohmann::json;

[[noreturn]] inline void NotTheApi(const std::string& what) {
    throw TSyncError(TSyncError::Kind::NotTheApi, "unreadable answer: " + what);
}

// The answer as JSON; NotTheApi when it is not JSON at all.
inline Json Parse(std::string_view text, const char* what) {
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        NotTheApi(std::string(what) + " is not JSON");
    return value;
}

inline const Json& Object(const Json& value, const char* what) {
    if (!value.is_object())
        NotTheApi(std::string(what) + " is not a JSON object");
    return value;
}

// The member, or nullptr when it is missing or null.
inline const Json* Member(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

// The array member; an empty list's stand-in (nullptr) when missing and not required.
inline const Json* ArrayMember(const Json& object, const char* key, bool required) {
    const Json* value = Member(object, key);
    if (!value) {
        if (required)
            NotTheApi(std::string("no \"") + key + "\" list");
        return nullptr;
    }
    if (!value->is_array())
        NotTheApi(std::string("\"") + key + "\" is not a list");
    return value;
}

// Text; a number is taken as its decimal text (services write ids either way).
inline std::string StringMember(const Json& object, const char* key) {
    const Json* value = Member(object, key);
    if (!value)
        return {};
    if (value->is_string())
        return value->get<std::string>();
    if (value->is_number_integer())
        return value->dump();
    NotTheApi(std::string("\"") + key + "\" is not text");
}

inline std::optional<std::int64_t> IntegerText(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// A whole number as a JSON number or decimal text; std::nullopt when missing.
inline std::optional<std::int64_t> IntegerOf(const Json& value, const char* key) {
    if (value.is_null())
        return std::nullopt;
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(INT64_MAX))
            NotTheApi(std::string("\"") + key + "\" is out of range");
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^63 is the first double past the range.
        if (!std::isfinite(number) || number >= 9223372036854775808.0 ||
            number < -9223372036854775808.0)
            NotTheApi(std::string("\"") + key + "\" is out of range");
        return static_cast<std::int64_t>(number);
    }
    if (value.is_string())
        if (const auto number = IntegerText(value.get_ref<const std::string&>()))
            return number;
    NotTheApi(std::string("\"") + key + "\" is not a number");
}

inline std::optional<std::int64_t> IntegerMember(const Json& object, const char* key) {
    const Json* value = Member(object, key);
    return value ? IntegerOf(*value, key) : std::nullopt;
}

// A yes/no as JSON true/false, a number (0 no) or the text "t"/"f", "true"/"false", "1"/"0"
// (PHP services hand their database's spelling through); `otherwise` when missing.
inline bool BoolMember(const Json& object, const char* key, bool otherwise) {
    const Json* value = Member(object, key);
    if (!value)
        return otherwise;
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_number())
        return value->get<double>() != 0;
    if (value->is_string()) {
        const std::string& text = value->get_ref<const std::string&>();
        if (text == "t" || text == "true" || text == "1")
            return true;
        if (text == "f" || text == "false" || text == "0" || text.empty())
            return false;
    }
    NotTheApi(std::string("\"") + key + "\" is not a yes or no");
}

} // namespace tw::json_fields
