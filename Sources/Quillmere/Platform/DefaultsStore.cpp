#include "Quillmere/Platform/DefaultsStore.hpp"

namespace quillmere {

IslandSettings loadSettings(const DefaultsStore& store) {
    return IslandSettings::load(store.data(settingsDefaultsKey));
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
