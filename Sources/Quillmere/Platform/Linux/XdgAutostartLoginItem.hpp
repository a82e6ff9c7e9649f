#pragma once

#include "Quillmere/Platform/LoginItem.hpp"

#include <filesystem>

namespace quillmere {

// Starting with the session through an XDG autostart entry, `<config dir>/autostart/quillmere.desktop`.
// The entry is written whole through a temporary file and a rename, so a session that starts
// meanwhile sees the old entry or the new one, never half of one.
class XdgAutostartLoginItem final : public LoginItem {
public:
    // The standard config directory and the running program.
    XdgAutostartLoginItem();
    XdgAutostartLoginItem(std::filesystem::path configDir, std::filesystem::path program);

    // `$XDG_CONFIG_HOME`, or `~/.config` when that is unset or relative; empty when neither
    // gives an absolute directory.
    static std::filesystem::path standardConfigDir();
    // The absolute path of the running binary.
    static std::filesystem::path runningProgram();

    const std::filesystem::path& entryFile() const { return entry_; }

    LoginItemStatus status() override;
    bool setEnabled(bool enabled) override;
    // The autostart directory, with the home directory written as "~".
    std::string location() const override;
    std::string failureReason() const override { return failure_; }

private:
    bool usable() const;
    bool programExists() const;
    std::string entryText() const;

    std::filesystem::path configDir_;
    std::filesystem::path program_;
    std::filesystem::path autostartDir_;
    std::filesystem::path entry_;
    std::string failure_;
};

} // namespace quillmere
