#include "Quillmere/Platform/Linux/StartupNotification.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

// Startup-notification messages come from any X client. The whole input is parsed as one
// message; then it is cut into the 20-byte pieces of client messages from a few windows, in an
// order the input chooses, and every message the assembler completes is parsed too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillmere;
    const auto check = [](const std::string& text) {
        if (const auto message = StartupMessage::parse(text)) {
            if (message->value("ID").empty() || message->type.empty()) {
                std::abort();
            }
        }
    };
    check(std::string(reinterpret_cast<const char*>(data), size));

    FuzzedDataProvider input(data, size);
    StartupMessageAssembler assembler;
    while (input.remaining_bytes() > 0) {
        const auto window = input.ConsumeIntegralInRange<std::uint32_t>(1, 4);
        const bool begins = input.ConsumeBool();
        const std::string piece = input.ConsumeBytesAsString(20);
        if (const auto whole = assembler.add(window, begins, piece)) {
            if (whole->size() > StartupMessageAssembler::maxMessageBytes) {
                std::abort();
            }
            check(*whole);
        }
        if (assembler.unfinished() > StartupMessageAssembler::maxUnfinished) {
            std::abort();
        }
    }
    return 0;
}
