#include "Quillmere/Services/PrivacyAndHardwareService.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// The stored to-do list is a file anyone can edit. A list that reads is written back in the
// stored form and reads again as the same list; the store never holds what it cannot save.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillmere;
    const auto items =
        PrivacyAndHardwareService::decodeSchedule(std::string(reinterpret_cast<const char*>(data), size));
    if (!items) {
        return 0;
    }
    auto array = json::Value::array();
    for (const auto& item : *items) {
        array.push_back(item.toJSON());
    }
    const auto again = PrivacyAndHardwareService::decodeSchedule(json::writeCompact(array));
    if (!again || *again != *items) {
        std::abort();
    }
    return 0;
}
