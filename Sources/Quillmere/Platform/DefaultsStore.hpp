#pragma once

#include "QuillmereCore/IslandSettings.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// The user's defaults: a small key → stored text map that survives restarts.
class DefaultsStore {
public:
    virtual ~DefaultsStore() = default;

    virtual std::optional<std::string> data(std::string_view key) const = 0;
    // Replaces the value under the key. False when it could not be made durable; the new
    // value is still what later reads see.
    virtual bool setData(std::string_view key, std::string value) = 0;

    // Told on the main thread when a store that writes in the background finds its writes
    // failing, and again once one succeeds; a failure after `setData` returned is only known here.
    std::function<void(bool durable)> onDurabilityChanged;
};

// Settings go in under one key; a value that fails to load gives the defaults and stays stored.
IslandSettings loadSettings(const DefaultsStore& store);
// Nothing is stored when the record has no JSON form (a non-finite number).
bool saveSettings(DefaultsStore& store, const IslandSettings& settings);

} // namespace quillmere
