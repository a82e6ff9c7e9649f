#pragma once

namespace quillmere {

// A damped harmonic oscillator pulled towards a target, parameterised the way designers think
// about motion: `response` is the period of the undamped oscillation in seconds and
// `dampingFraction` how much of the critical damping it has (1 settles without overshoot,
// less bounces). Moving the target mid-flight keeps the current velocity, so a changed mind
// bends the motion instead of restarting it.
class Spring {
public:
    Spring(double response, double dampingFraction, double value = 0);

    void setTarget(double target) { target_ = target; }
    // Jumps to the value and stops there.
    void reset(double value);
    void setParameters(double response, double dampingFraction);

    // Advances by `seconds` with the exact solution of the oscillator, so a long frame does not
    // make it unstable.
    void advance(double seconds);

    double value() const { return value_; }
    double velocity() const { return velocity_; }
    double target() const { return target_; }
    // Close enough to the target, and slow enough, that the next frame would not show a change.
    bool isSettled(double tolerance = 0.001) const;

private:
    double stiffness_ = 0; // ω₀²
    double damping_ = 0;   // 2ζω₀
    double value_ = 0;
    double velocity_ = 0;
    double target_ = 0;
};

} // namespace quillmere
