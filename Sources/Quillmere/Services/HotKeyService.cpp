#include "Quillmere/Services/HotKeyService.hpp"

namespace quillmere {

const std::array<HotKeyService::Shortcut, 4>& HotKeyService::shortcuts() {
    static const std::array<Shortcut, 4> table{{
        {Action::toggleIslandEnabled, PhysicalKey::i, "Alt ⇧ I", "开启 / 关闭灵动岛"},
        {Action::toggleExpanded, PhysicalKey::space, "Alt ⇧ Space", "展开 / 收起灵动岛"},
        {Action::openManager, PhysicalKey::m, "Alt ⇧ M", "打开控制管理控制台"},
        {Action::toggleFocusTimer, PhysicalKey::t, "Alt ⇧ T", "快速启停 25 分钟番茄专注"},
    }};
    return table;
}

HotKeyService::HotKeyService(GlobalHotKeys& keys) : keys_(keys) {}

HotKeyService::~HotKeyService() {
    unregisterAll();
}

void HotKeyService::registerAll() {
    unregisterAll();
    if (!keys_.installHandler([this](std::uint32_t id) { pressed(id); })) {
        return;
    }
    handlerInstalled_ = true;
    for (const Shortcut& shortcut : shortcuts()) {
        if (const auto reference =
                keys_.registerKey(shortcut.key, static_cast<std::uint32_t>(shortcut.action))) {
            references_.push_back(*reference);
        }
    }
}

void HotKeyService::unregisterAll() {
    for (const std::uint64_t reference : references_) {
        keys_.unregisterKey(reference);
    }
    references_.clear();
    if (handlerInstalled_) {
        keys_.removeHandler();
        handlerInstalled_ = false;
    }
}

void HotKeyService::pressed(std::uint32_t id) {
    if (id < 1 || id > shortcuts().size()) {
        return;
    }
    if (onAction) {
        onAction(static_cast<Action>(id));
    }
}

} // namespace quillmere
