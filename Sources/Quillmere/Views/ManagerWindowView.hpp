#pragma once

#include <QWidget>
#include <memory>

namespace quillmere {

class IslandStore;

// The sections of the manager console, in sidebar order.
enum class ManagerSection { overview, appearance, motion, modules, system };

// The whole content of the manager window: a sidebar of sections with the footprint card under
// it, and beside it the live header bar (master switch, surface mode, demonstration chips) above
// the selected section. Holds no settings of its own: every control reads the store and writes
// straight back through its settings hook, so the island follows each step of a slider.
class ManagerWindowView : public QWidget {
    Q_OBJECT

public:
    explicit ManagerWindowView(IslandStore& store, QWidget* parent = nullptr);
    ~ManagerWindowView() override;

    ManagerSection section() const;
    void setSection(ManagerSection section);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

} // namespace quillmere
