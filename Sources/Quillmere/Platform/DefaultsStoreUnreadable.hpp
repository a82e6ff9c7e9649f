#pragma once

#include "Quillmere/Platform/DefaultsStore.hpp"

#include <string>
#include <string_view>

namespace quillmere {

// Settings as loadSettings gives them, and a value that fails to load is also kept aside (see
// keepUnreadableAside) before the next save replaces it.
IslandSettings loadSettingsKeepingUnreadable(DefaultsStore& store, std::string_view key);

// Keeps a stored value that failed to load under "<key>.unreadable-<n>", so that the next save
// under `key` loses none of what the user had: a record from a newer version, or one edited by
// hand, can then be put back. A value already kept there is not kept twice.
void keepUnreadableAside(DefaultsStore& store, std::string_view key, const std::string& value);

} // namespace quillmere
