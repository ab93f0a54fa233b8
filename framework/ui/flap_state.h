// The reveal animation of a navigation split's side panel (the "flap"): how far the panel
// is shown, eased towards a target frame by frame. The owner decides the target (open or
// closed) and places the panel from `reveal` (a panel that pushes the content aside) or
// `slide` (a panel that slides in over the content).
#pragma once

namespace wexo_ui {

class FlapState {
 public:
  // Starts at `reveal` (0 hidden, 1 shown), clamped to [0, 1].
  explicit FlapState(double reveal = 1.0);

  // How far the panel is shown: 0.0 hidden .. 1.0 shown.
  double reveal() const { return reveal_; }
  // The panel's slide position for the current reveal, 0.0 .. 1.0: an ease-out of the
  // reveal, so a sliding panel covers most of its way early and settles softly.
  double slide() const;

  // Sets the reveal at once, without animation (clamped to [0, 1]).
  void jump_to(double reveal);
  // Moves the reveal towards `target` for `seconds` of elapsed time:
  //   reveal += (1 - e^(-14 * min(seconds, 0.1))) * (target - reveal),
  // and snaps to the target once closer than 0.001. The 0.1 s cap keeps a stalled frame
  // from jumping the panel; negative elapsed time counts as none.
  void step_towards(double target, double seconds);
  // True while the reveal is 0.001 or more away from `target` (the animation needs frames).
  bool is_moving_towards(double target) const;

 private:
  double reveal_;
};

}  // namespace wexo_ui
