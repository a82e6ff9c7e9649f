#include "Quillmere/Views/Kit/Transitions.hpp"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace quillmere {

void Appearance::apply(QPainter& painter) const {
    painter.translate(anchor);
    painter.scale(scale, scale);
    painter.translate(-anchor);
    painter.setOpacity(painter.opacity() * std::clamp(opacity, 0.0, 1.0));
}

Presence::Presence(FrameDriver* driver, bool present, Transition insertion, Transition removal)
    : progress_(driver, present ? 1 : 0), insertion_(insertion), removal_(removal), present_(present) {}

void Presence::setTransitions(Transition insertion, Transition removal) {
    insertion_ = insertion;
    removal_ = removal;
}

void Presence::setPresent(bool present, SpringParameters spring) {
    present_ = present;
    progress_.animateTo(present ? 1 : 0, spring);
}

void Presence::setPresentImmediately(bool present) {
    present_ = present;
    progress_.setImmediately(present ? 1 : 0);
}

bool Presence::isVisible() const {
    return present_ || progress_.value() > 0.001;
}

Appearance Presence::appearance(const QRectF& frame) const {
    const Transition& transition = present_ ? insertion_ : removal_;
    const double p = progress_.value();
    Appearance result;
    // A bouncy spring overshoots past 1, which reads as a slight swell; it never shrinks past
    // the transition's own end scale on the way back.
    result.scale = std::max(0.0, transition.scale + (1 - transition.scale) * p);
    result.opacity = transition.fades ? std::clamp(p, 0.0, 1.0) : (isVisible() ? 1 : 0);
    result.anchor = QPointF(frame.left() + frame.width() * transition.anchor.x(),
                            frame.top() + frame.height() * transition.anchor.y());
    return result;
}

ContentSwitcher::ContentSwitcher(FrameDriver* driver, Transition insertion, Transition removal)
    : driver_(driver), insertion_(insertion), removal_(removal) {}

void ContentSwitcher::show(const QString& key, SpringParameters spring) {
    prune();
    if (!entries_.empty() && current_ == key && entries_.back().second->isPresent()) {
        return;
    }
    for (auto& [entryKey, presence] : entries_) {
        presence->setPresent(false, spring);
    }
    // Content that comes back while still leaving turns round where it is.
    const auto returning =
        std::find_if(entries_.begin(), entries_.end(), [&](const auto& entry) { return entry.first == key; });
    if (returning != entries_.end()) {
        auto entry = std::move(*returning);
        entries_.erase(returning);
        entries_.push_back(std::move(entry));
    } else {
        entries_.emplace_back(key, std::make_unique<Presence>(driver_, false, insertion_, removal_));
    }
    entries_.back().second->setPresent(true, spring);
    current_ = key;
}

void ContentSwitcher::hide(SpringParameters spring) {
    for (auto& [entryKey, presence] : entries_) {
        presence->setPresent(false, spring);
    }
    current_.clear();
}

std::vector<ContentSwitcher::Layer> ContentSwitcher::layers() {
    prune();
    std::vector<Layer> result;
    for (const auto& [key, presence] : entries_) {
        result.push_back({key, presence.get()});
    }
    return result;
}

void ContentSwitcher::prune() {
    std::erase_if(entries_, [](const auto& entry) { return !entry.second->isVisible(); });
}

MorphNamespace::MorphNamespace(FrameDriver* driver, SpringParameters spring)
    : Animation(driver), spring_(spring) {}

QRectF MorphNamespace::current(const Element& element) {
    return QRectF(element.x.value(), element.y.value(), std::max(0.0, element.width.value()),
                  std::max(0.0, element.height.value()));
}

QRectF MorphNamespace::frame(const QString& id, const QRectF& target) {
    const auto placed = [&](const QRectF& rect) {
        const auto spring = [&](double value) {
            return Spring(spring_.response, spring_.dampingFraction, value);
        };
        return Element{rect, spring(rect.left()), spring(rect.top()), spring(rect.width()),
                       spring(rect.height())};
    };
    auto it = elements_.find(id);
    if (it == elements_.end() || driver() == nullptr) {
        elements_.insert_or_assign(id, placed(target));
        return target;
    }
    Element& element = it->second;
    const auto differs = [](const QRectF& a, const QRectF& b) {
        return std::fabs(a.left() - b.left()) > 0.01 || std::fabs(a.top() - b.top()) > 0.01 ||
               std::fabs(a.width() - b.width()) > 0.01 || std::fabs(a.height() - b.height()) > 0.01;
    };
    if (differs(target, element.to)) {
        element.to = target;
        const double targets[] = {target.left(), target.top(), target.width(), target.height()};
        Spring* springs[] = {&element.x, &element.y, &element.width, &element.height};
        for (int i = 0; i < 4; ++i) {
            springs[i]->setParameters(spring_.response, spring_.dampingFraction);
            springs[i]->setTarget(targets[i]);
        }
        element.moving = true;
        wake();
    }
    return current(element);
}

void MorphNamespace::advance(double seconds) {
    for (auto& [id, element] : elements_) {
        if (!element.moving) {
            continue;
        }
        Spring* springs[] = {&element.x, &element.y, &element.width, &element.height};
        bool settled = true;
        for (Spring* spring : springs) {
            spring->advance(seconds);
            // Positions are in points; a hundredth of one is invisible even at 4x.
            settled = settled && spring->isSettled(0.01);
        }
        if (settled) {
            for (Spring* spring : springs) {
                spring->reset(spring->target());
            }
            element.moving = false;
        }
    }
}

bool MorphNamespace::isActive() const {
    return std::any_of(elements_.begin(), elements_.end(), [](const auto& e) { return e.second.moving; });
}

} // namespace quillmere
