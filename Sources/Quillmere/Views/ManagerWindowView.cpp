#include "Quillmere/Views/ManagerWindowView.hpp"

#include "Quillmere/IslandStore.hpp"

namespace quillmere {

struct ManagerWindowView::Parts {
    explicit Parts(IslandStore& islandStore) : store(islandStore) {}
    IslandStore& store;
    ManagerSection section = ManagerSection::overview;
};

ManagerWindowView::ManagerWindowView(IslandStore& store, QWidget* parent)
    : QWidget(parent), parts_(std::make_unique<Parts>(store)) {}

ManagerWindowView::~ManagerWindowView() = default;

ManagerSection ManagerWindowView::section() const {
    return parts_->section;
}

void ManagerWindowView::setSection(ManagerSection section) {
    parts_->section = section;
}

} // namespace quillmere
