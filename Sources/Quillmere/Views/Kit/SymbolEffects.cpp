#include "Quillmere/Views/Kit/SymbolEffects.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillmere {

namespace symbolEffects {

namespace {

double unit(double value) {
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

double easeOut(double u) {
    const double v = 1 - unit(u);
    return 1 - v * v * v;
}

} // namespace

SymbolAppearance pulse(double t) {
    const double phase = std::fmod(std::max(t, 0.0), pulsePeriod) / pulsePeriod;
    SymbolAppearance result;
    result.opacity = 1 - 0.65 * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * phase));
    return result;
}

SymbolAppearance bounce(double t, double size) {
    SymbolAppearance result;
    if (!(t >= 0) || t >= bounceDuration) {
        return result;
    }
    const double u = t / bounceDuration;
    // Up and down on a sine arch for the first 70%, then a damped recoil squashes and restores.
    if (u < 0.7) {
        const double arch = std::sin(std::numbers::pi * u / 0.7);
        result.offset = QPointF(0, -0.2 * size * arch);
        result.scale = 1 + 0.08 * arch;
    } else {
        const double v = (u - 0.7) / 0.3;
        result.scale = 1 - 0.06 * std::sin(std::numbers::pi * v);
    }
    return result;
}

SymbolAppearance wiggle(double t) {
    SymbolAppearance result;
    if (!(t >= 0) || t >= wiggleDuration) {
        return result;
    }
    const double u = t / wiggleDuration;
    result.rotationDegrees = 14 * std::sin(4 * std::numbers::pi * u) * (1 - u);
    return result;
}

SymbolAppearance replaceOutgoing(double t) {
    const double u = unit(t / (replaceDuration * 0.6));
    SymbolAppearance result;
    result.scale = 1 - 0.5 * easeOut(u);
    result.opacity = 1 - u;
    return result;
}

SymbolAppearance replaceIncoming(double t) {
    const double u = unit((t / replaceDuration - 0.2) / 0.8);
    SymbolAppearance result;
    result.scale = 0.5 + 0.5 * easeOut(u);
    result.opacity = u;
    return result;
}

} // namespace symbolEffects

SymbolEffect::SymbolEffect(FrameDriver* driver, SymbolEffectKind kind) : Animation(driver), kind_(kind) {}

double SymbolEffect::duration() const {
    switch (kind_) {
    case SymbolEffectKind::pulse:
        return symbolEffects::pulsePeriod;
    case SymbolEffectKind::bounce:
        return repeating_ ? symbolEffects::bouncePeriod : symbolEffects::bounceDuration;
    case SymbolEffectKind::wiggle:
        return symbolEffects::wiggleDuration;
    }
    return 0;
}

void SymbolEffect::trigger() {
    elapsed_ = 0;
    running_ = driver() != nullptr; // a still picture shows the symbol at rest
    wake();
}

void SymbolEffect::setRepeating(bool on) {
    if (on == repeating_) {
        return;
    }
    repeating_ = on;
    if (on) {
        trigger();
    }
    // Switched off, the current cycle plays out and the symbol comes to rest.
}

SymbolAppearance SymbolEffect::appearance(double size) const {
    if (!running_) {
        return {};
    }
    switch (kind_) {
    case SymbolEffectKind::pulse:
        return symbolEffects::pulse(elapsed_);
    case SymbolEffectKind::bounce:
        return symbolEffects::bounce(elapsed_, size);
    case SymbolEffectKind::wiggle:
        return symbolEffects::wiggle(elapsed_);
    }
    return {};
}

void SymbolEffect::advance(double seconds) {
    if (!running_) {
        return;
    }
    elapsed_ += seconds;
    const double period = duration();
    if (elapsed_ >= period) {
        if (repeating_) {
            elapsed_ = std::fmod(elapsed_, period);
        } else {
            elapsed_ = 0;
            running_ = false;
        }
    }
}

SymbolReplace::SymbolReplace(FrameDriver* driver, SymbolName initial)
    : Animation(driver), current_(initial) {}

void SymbolReplace::setSymbol(SymbolName symbol) {
    if (symbol == current_) {
        return;
    }
    if (driver() != nullptr) {
        previous_ = current_;
        elapsed_ = 0;
        wake();
    }
    current_ = symbol;
}

std::vector<SymbolReplace::Layer> SymbolReplace::layers() const {
    if (!previous_) {
        return {{current_, {}}};
    }
    return {{*previous_, symbolEffects::replaceOutgoing(elapsed_)},
            {current_, symbolEffects::replaceIncoming(elapsed_)}};
}

void SymbolReplace::advance(double seconds) {
    if (!previous_) {
        return;
    }
    elapsed_ += seconds;
    if (elapsed_ >= symbolEffects::replaceDuration) {
        previous_.reset();
        elapsed_ = 0;
    }
}

} // namespace quillmere
