#include "Quillmere/Views/IslandExpandedPagesViewState.hpp"

namespace quillmere {

void IslandExpandedPagesView::State::paintMediaPage(PaintContext&, const QRectF&) {}

} // namespace quillmere
