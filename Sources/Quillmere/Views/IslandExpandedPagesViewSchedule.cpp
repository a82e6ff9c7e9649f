#include "Quillmere/Views/IslandExpandedPagesViewState.hpp"

namespace quillmere {

void IslandExpandedPagesView::State::paintSchedulePage(PaintContext&, const QRectF&) {}

} // namespace quillmere
