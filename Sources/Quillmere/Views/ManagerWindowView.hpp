#pragma once

#include <QWidget>
#include <functional>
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

    // 880 × 600; the content gives way down to the window's smallest size.
    QSize sizeHint() const override;

    // Asks the window manager to move the window along with the pointer, for a press on the
    // background that no control takes. The default goes through the window's native handle.
    std::function<void()> moveWindow;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

} // namespace quillmere
