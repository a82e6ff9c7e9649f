#pragma once

#include <QImage>
#include <QString>
#include <utility>
#include <vector>

namespace quillmere::gallery {

// The manager console, one picture per section, each 880 × 600 points at two pixels per point.
// Needs a QApplication: the console is made of widgets.
std::vector<std::pair<QString, QImage>> managerPictures();

} // namespace quillmere::gallery
