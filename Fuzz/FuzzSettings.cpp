#include "QuillmereCore/IslandSettings.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Whatever bytes are stored, loading gives a record inside its ranges, and a record that
// decodes survives a save and a load unchanged.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const quillmere::IslandSettings loaded = quillmere::IslandSettings::load(bytes);
    if (!(loaded == loaded.clamped())) {
        std::abort();
    }
    if (const auto decoded = quillmere::IslandSettings::decode(bytes)) {
        try {
            if (!(quillmere::IslandSettings::decode(decoded->encoded()) == decoded)) {
                std::abort();
            }
        } catch (const quillmere::json::EncodeError&) {
            std::abort(); // what was read from JSON always has a JSON form
        }
    }
    return 0;
}
