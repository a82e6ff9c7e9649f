#pragma once

#include "Quillmere/Platform/FileChooser.hpp"

#include <optional>
#include <utility>

namespace quillmere {

// A dialog that stays up until the test answers it with `choose` or `cancel`.
class SimulatedFileChooser final : public FileChooser {
public:
    std::vector<std::string> acceptLabels; // one per dialog opened

    void chooseFiles(const std::string& acceptLabel,
                     std::function<void(std::vector<std::string>)> chosen) override {
        if (pending_) {
            return; // the open dialog comes forward
        }
        acceptLabels.push_back(acceptLabel);
        pending_ = std::move(chosen);
    }
    bool isOpen() const { return pending_.has_value(); }
    void choose(std::vector<std::string> fileURLs) {
        if (auto chosen = std::exchange(pending_, std::nullopt)) {
            (*chosen)(std::move(fileURLs));
        }
    }
    void cancel() { pending_.reset(); }

private:
    std::optional<std::function<void(std::vector<std::string>)>> pending_;
};

} // namespace quillmere
