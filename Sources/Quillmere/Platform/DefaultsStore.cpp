#include "Quillmere/Platform/DefaultsStore.hpp"

#include "Quillmere/Platform/DefaultsStoreUnreadable.hpp"

namespace quillmere {

IslandSettings loadSettings(const DefaultsStore& store) {
    return IslandSettings::load(store.data(settingsDefaultsKey));
}

IslandSettings loadSettingsKeepingUnreadable(DefaultsStore& store, std::string_view key) {
    const auto data = store.data(key);
    if (data && !IslandSettings::decode(*data)) {
        keepUnreadableAside(store, key, *data);
    }
    return IslandSettings::load(data);
}

void keepUnreadableAside(DefaultsStore& store, std::string_view key, const std::string& value) {
    // A few copies at most: every start with the same unreadable value finds it kept already.
    constexpr int maxCopies = 16;
    if (value.empty()) {
        return;
    }
    for (int n = 1; n <= maxCopies; ++n) {
        const std::string copyKey = std::string(key) + ".unreadable-" + std::to_string(n);
        const auto kept = store.data(copyKey);
        if (kept == value) {
            return;
        }
        if (!kept || n == maxCopies) {
            store.setData(copyKey, value);
            return;
        }
    }
}

bool saveSettings(DefaultsStore& store, const IslandSettings& settings) {
    std::string bytes;
    try {
        bytes = settings.encoded();
    } catch (const json::EncodeError&) {
        return false;
    }
    return store.setData(settingsDefaultsKey, std::move(bytes));
}

} // namespace quillmere
