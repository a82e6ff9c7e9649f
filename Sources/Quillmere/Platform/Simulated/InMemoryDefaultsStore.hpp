#pragma once

#include "Quillmere/Platform/DefaultsStore.hpp"

#include <map>

namespace quillmere {

// A defaults store that lives only as long as the object: tests, demonstrations, rendering.
class InMemoryDefaultsStore : public DefaultsStore {
public:
    std::optional<std::string> data(std::string_view key) const override;
    bool setData(std::string_view key, std::string value) override;

    // How many values were written, so a test can tell one save from two.
    int writeCount() const { return writes_; }

private:
    int writes_ = 0;
    std::map<std::string, std::string, std::less<>> values_;
};

} // namespace quillmere
