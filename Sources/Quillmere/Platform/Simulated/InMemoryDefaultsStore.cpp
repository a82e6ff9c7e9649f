#include "Quillmere/Platform/Simulated/InMemoryDefaultsStore.hpp"

namespace quillmere {

std::optional<std::string> InMemoryDefaultsStore::data(std::string_view key) const {
    const auto it = values_.find(key);
    return it == values_.end() ? std::nullopt : std::optional<std::string>(it->second);
}

bool InMemoryDefaultsStore::setData(std::string_view key, std::string value) {
    ++writes_;
    values_.insert_or_assign(std::string(key), std::move(value));
    return true;
}

} // namespace quillmere
