#include "Quillmere/Views/Kit/Spring.hpp"

#include <cmath>
#include <numbers>

namespace quillmere {

Spring::Spring(double response, double dampingFraction, double value) : value_(value), target_(value) {
    setParameters(response, dampingFraction);
}

void Spring::reset(double value) {
    value_ = value;
    target_ = value;
    velocity_ = 0;
}

void Spring::setParameters(double response, double dampingFraction) {
    const double period = std::isfinite(response) && response > 1e-3 ? response : 1e-3;
    const double zeta = std::isfinite(dampingFraction) && dampingFraction > 0 ? dampingFraction : 0;
    const double omega = 2 * std::numbers::pi / period;
    stiffness_ = omega * omega;
    damping_ = 2 * zeta * omega;
}

void Spring::advance(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) {
        return;
    }
    const double omega0 = std::sqrt(stiffness_);
    const double zeta = damping_ / (2 * omega0);
    const double x0 = value_ - target_;
    const double v0 = velocity_;
    const double t = seconds;
    double x = 0;
    double v = 0;
    if (zeta < 1 - 1e-9) {
        const double omegaD = omega0 * std::sqrt(1 - zeta * zeta);
        const double decay = std::exp(-zeta * omega0 * t);
        const double a = x0;
        const double b = (v0 + zeta * omega0 * x0) / omegaD;
        const double c = std::cos(omegaD * t);
        const double s = std::sin(omegaD * t);
        x = decay * (a * c + b * s);
        v = decay * ((b * omegaD - zeta * omega0 * a) * c - (a * omegaD + zeta * omega0 * b) * s);
    } else if (zeta > 1 + 1e-9) {
        const double root = omega0 * std::sqrt(zeta * zeta - 1);
        const double r1 = -zeta * omega0 + root;
        const double r2 = -zeta * omega0 - root;
        const double c2 = (v0 - r1 * x0) / (r2 - r1);
        const double c1 = x0 - c2;
        x = c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t);
        v = c1 * r1 * std::exp(r1 * t) + c2 * r2 * std::exp(r2 * t);
    } else {
        const double b = v0 + omega0 * x0;
        const double decay = std::exp(-omega0 * t);
        x = (x0 + b * t) * decay;
        v = (b - omega0 * (x0 + b * t)) * decay;
    }
    value_ = target_ + x;
    velocity_ = v;
}

bool Spring::isSettled(double tolerance) const {
    return std::fabs(value_ - target_) <= tolerance && std::fabs(velocity_) <= tolerance * 10;
}

} // namespace quillmere
