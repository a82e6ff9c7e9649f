#pragma once

#include <cmath>
#include <concepts>

namespace quillmere {

// The values a view interpolates frame by frame between two layouts. Pairs nest, so a shape with
// three animated values exposes AnimatablePair<double, AnimatablePair<double, double>>.
template <typename First, typename Second> struct AnimatablePair {
    First first{};
    Second second{};

    friend bool operator==(const AnimatablePair&, const AnimatablePair&) = default;
};

// std::lerp lands exactly on `to` at t = 1, so a finished animation settles on the target itself.
inline double interpolated(double from, double to, double t) {
    return std::lerp(from, to, t);
}

template <typename First, typename Second>
AnimatablePair<First, Second> interpolated(const AnimatablePair<First, Second>& from,
                                           const AnimatablePair<First, Second>& to, double t) {
    return {interpolated(from.first, to.first, t), interpolated(from.second, to.second, t)};
}

template <typename Shape>
concept AnimatableShape = requires(const Shape& shape) {
    { shape.withAnimatableData(shape.animatableData()) } -> std::same_as<Shape>;
};

// One frame of an animation from one shape to another: the animatable data blends, every other
// field has already jumped to its target value.
template <AnimatableShape Shape> Shape interpolated(const Shape& from, const Shape& to, double t) {
    return to.withAnimatableData(interpolated(from.animatableData(), to.animatableData(), t));
}

} // namespace quillmere
