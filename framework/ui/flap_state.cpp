/*
 * Eases the reveal exponentially: each step closes a share of the remaining gap that depends only
 * on the capped elapsed time, snaps once near the target, and clamps every stored value to [0, 1].
 */
#include "framework/ui/flap_state.h"

#include <algorithm>
#include <cmath>

namespace wexo_ui {

namespace {

// Rate of the exponential approach, per second; about 0.3 s to settle.
constexpr double kRate = 14.0;
constexpr double kLongestStep = 0.1;
constexpr double kSnapDistance = 0.001;

}  // namespace

FlapState::FlapState(double reveal) : reveal_(std::clamp(reveal, 0.0, 1.0)) {}

// Cubic ease-out: reveal 0.5 leaves 0.5 remaining, which cubed is 0.125, so slide is 0.875.
double FlapState::slide() const {
  const double remaining = 1.0 - reveal_;
  return 1.0 - remaining * remaining * remaining;
}

void FlapState::jump_to(double reveal) {
  reveal_ = std::clamp(reveal, 0.0, 1.0);
}

void FlapState::step_towards(double target, double seconds) {
  const double elapsed = std::clamp(seconds, 0.0, kLongestStep);
  // At the 0.1 s cap, one step closes about 75% of the gap (1 - e^-1.4).
  reveal_ += (1.0 - std::exp(-kRate * elapsed)) * (target - reveal_);
  if (std::abs(reveal_ - target) < kSnapDistance) {
    reveal_ = target;
  }
  reveal_ = std::clamp(reveal_, 0.0, 1.0);
}

bool FlapState::is_moving_towards(double target) const {
  return std::abs(reveal_ - target) >= kSnapDistance;
}

}  // namespace wexo_ui
