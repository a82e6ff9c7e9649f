#pragma once

#include "Quillmere/Platform/Clipboard.hpp"
#include "Quillmere/Platform/FileActions.hpp"
#include "Quillmere/Platform/Scheduler.hpp"
#include "QuillmereCore/IslandModels.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// The drop shelf (files and text snippets dropped on the island) and the clipboard history.
// Main thread only.
class DropShelfService {
public:
    static constexpr std::size_t maxItems = 12;
    static constexpr std::size_t maxSnippets = 6;
    static constexpr std::size_t maxCapturedCharacters = 600;
    static constexpr std::size_t titleCharacters = 36;
    static constexpr std::size_t previewCharacters = 42;
    // How much of a copied text is read: 600 characters even of four-byte letters with marks
    // on them fit, so a text that goes on past this is longer than any snippet kept.
    static constexpr std::size_t clipboardReadBytes = 16384;
    static constexpr const char* textIconName = "doc.text.fill";

    // All three must outlive the service.
    DropShelfService(Clipboard& clipboard, FileActions& files, Scheduler& scheduler);
    ~DropShelfService();
    DropShelfService(const DropShelfService&) = delete;
    DropShelfService& operator=(const DropShelfService&) = delete;

    // A local file URL in its one standard spelling (percent-encoded, "." and ".." resolved,
    // no host); nothing for anything that is not a local file URL.
    static std::optional<std::string> standardFileURL(const std::string& url);
    // The local path a standard file URL names, as the bytes the file system uses.
    static std::optional<std::string> localPath(const std::string& fileURL);

    void addFileURLs(const std::vector<std::string>& urls);
    void addTextSnippet(const std::string& text);
    void removeItem(const UUID& id);
    void clearAll();

    // Captures texts copied from now on (not what is on the clipboard already).
    void setClipboardWatcherEnabled(bool enabled);
    bool isClipboardWatcherEnabled() const { return watching_; }
    // Puts a snippet on the clipboard without capturing it again.
    void copySnippet(const std::string& text);
    void stop();

    // Asks the user to pick one of several devices: `picked` gets the chosen device's id, or
    // nothing when the user picked none.
    using ShareTargetChooser =
        std::function<void(const std::vector<FileActions::ShareTarget>& targets,
                           std::function<void(const std::optional<std::string>&)> picked)>;
    // Hands the item to a device that can receive it: the only one there is, or the one the
    // user picks through `choose`. `done` (optional) learns whether a device took it; it is not
    // called when the user picked none.
    void sendViaAirDrop(const ShelfItem& item, ShareTargetChooser choose = nullptr,
                        std::function<void(bool taken)> done = nullptr);
    void openInFinder(const ShelfItem& item);
    // Copies the item like any other copy: the watcher captures a copied text.
    void copyItemToPasteboard(const ShelfItem& item);
    // The icon-theme name of the item's type, or "doc.text.fill" for a text.
    std::string iconName(const ShelfItem& item) const;

    const std::vector<ShelfItem>& items() const { return items_; }
    const std::vector<std::string>& recentClipboardSnippets() const { return recentClipboardSnippets_; }

    std::function<void(const std::vector<ShelfItem>&)> onItemsChanged;
    std::function<void(const std::string& preview)> onClipboardCaptured;

private:
    void clipboardChanged();
    void recordSnippet(const std::string& text);
    void trimToCapacity();
    void reportItems();

    Clipboard& clipboard_;
    FileActions& files_;
    Scheduler& scheduler_;
    std::vector<ShelfItem> items_;
    std::vector<std::string> recentClipboardSnippets_;
    bool watching_ = false;
    std::int64_t lastClipboardChangeCount_ = 0;
    bool copyingSnippet_ = false;
    // Counts the clipboard reads asked for; only the answer to the last one is used.
    std::uint64_t clipboardFetch_ = 0;
    // Share answers that arrive after the service is gone find it expired.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quillmere
