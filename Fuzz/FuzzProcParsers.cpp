#include "QuillmereCore/SystemMonitorService.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The kernel's files are parsed without trusting their shape; a used share never exceeds the total.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)quillmere::parseProcStat(text);
    (void)quillmere::parseFootprintBytes(text);
    (void)quillmere::parseNetDev(text, [](std::string_view name) { return name.size() % 2 == 0; });
    if (const auto memory = quillmere::parseMeminfo(text); memory && memory->usedBytes > memory->totalBytes) {
        std::abort();
    }
    return 0;
}
