#pragma once

#include "Quillmere/Views/Kit/FrameDriver.hpp"
#include "Quillmere/Views/Kit/SymbolCatalogue.hpp"

#include <vector>

namespace quillmere {

// The motions a symbol can make on its own. Each is a pure function of the time since it
// started, in seconds; a repeating effect loops with its period, a one-shot one ends at rest.
namespace symbolEffects {

// Fades to 0.35 and back, once a second.
inline constexpr double pulsePeriod = 1.0;
SymbolAppearance pulse(double t);

// Jumps up by a fifth of the symbol's size and lands with a small recoil, in 0.5 s.
// `size` is the symbol's point size.
inline constexpr double bounceDuration = 0.5;
// A repeating bounce rests this long between jumps.
inline constexpr double bouncePeriod = 1.2;
SymbolAppearance bounce(double t, double size);

// Two swings to ±14 degrees that die away, in 0.6 s.
inline constexpr double wiggleDuration = 0.6;
SymbolAppearance wiggle(double t);

// Replacing one symbol by another: the old one shrinks to 0.5 and fades in the first 60% of
// 0.3 s while the new one grows from 0.5 and fades in over the last 80%.
inline constexpr double replaceDuration = 0.3;
SymbolAppearance replaceOutgoing(double t);
SymbolAppearance replaceIncoming(double t);

} // namespace symbolEffects

enum class SymbolEffectKind { pulse, bounce, wiggle };

// A running symbol effect, advanced by the frame driver.
class SymbolEffect : public Animation {
public:
    SymbolEffect(FrameDriver* driver, SymbolEffectKind kind);

    // Plays once from the start.
    void trigger();
    // Loops while on; switched off, it stops at rest.
    void setRepeating(bool on);
    bool isRunning() const { return running_; }
    double elapsed() const { return elapsed_; }

    // How the symbol looks now; `size` is its point size (bounce height).
    SymbolAppearance appearance(double size) const;

    void advance(double seconds) override;
    bool isActive() const override { return running_; }

private:
    double duration() const;

    SymbolEffectKind kind_;
    double elapsed_ = 0;
    bool running_ = false;
    bool repeating_ = false;
};

// The replace transition between successive symbols of one view.
class SymbolReplace : public Animation {
public:
    SymbolReplace(FrameDriver* driver, SymbolName initial);

    // A different symbol starts the transition; the same one changes nothing.
    void setSymbol(SymbolName symbol);
    SymbolName symbol() const { return current_; }

    struct Layer {
        SymbolName symbol;
        SymbolAppearance appearance;
    };
    // What to draw, outgoing symbol first.
    std::vector<Layer> layers() const;

    void advance(double seconds) override;
    bool isActive() const override { return previous_.has_value(); }

private:
    SymbolName current_;
    std::optional<SymbolName> previous_;
    double elapsed_ = 0;
};

} // namespace quillmere
