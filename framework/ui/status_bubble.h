// A small status pill that appears when its text changes, stays a while, then fades away;
// while the pointer is over it, it stays (or comes back). The caller passes the clock, so
// the same instants always give the same opacity (and tests control time).
//
// Opacity over time after a poke at t0 (not hovered):
//   t0 .. t0 + kFadeIn                   rises 0 -> 1
//   .. + kHold                           1
//   .. + kFadeOut                        falls 1 -> 0, then 0 until the next poke
// A poke while the pill is visible keeps its current opacity and restarts the hold. Hover
// shows the pill like a poke the first time `alpha` sees it, then holds it at full opacity
// (with no frames needed) until the hover ends; the pill stays for kHold after the last
// instant `alpha` saw it hovered.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "framework/ui/geometry.h"

namespace wexo_ui {

struct DrawContext;
class TextRenderer;

class StatusBubble {
 public:
  using Clock = std::chrono::steady_clock;
  using Instant = Clock::time_point;

  static constexpr std::chrono::milliseconds kFadeIn{180};
  static constexpr std::chrono::milliseconds kHold{2800};
  static constexpr std::chrono::milliseconds kFadeOut{600};

  // Shows the pill (fading in when hidden) and restarts its hold at `now`.
  void poke(Instant now);
  // Shows the pill at full opacity without fading in (for a window's first frame, which has
  // nothing to fade from) and starts its hold at `now`.
  void show_at_once(Instant now);
  // Whether the pointer is over the pill; takes effect at the next `alpha`.
  void set_hover(bool hovered);
  // Opacity at `now`, 0.0 .. 1.0. Instants must not go backwards between calls.
  double alpha(Instant now);
  // True while the opacity changes without further input: fading in or fading out. A
  // holding or hovered, fully shown pill needs no frames.
  bool needs_frame(Instant now) const;
  // While the pill holds at full opacity on its own: the instant its fade-out begins, for
  // which the owner asks a frame. None otherwise.
  std::optional<Instant> wake_at(Instant now) const;

 private:
  double opacity_at(Instant now) const;

  // When the fade-in began (back-dated so a poke during a fade continues from its opacity).
  std::optional<Instant> shown_since_;
  // When the fade-out begins.
  Instant hold_until_{};
  bool hovered_ = false;
  // Hovered, and seen so by `alpha`: the hold does not end.
  bool held_ = false;
};

namespace status_bubble {

// The pill's size for `text` at `size`: the text plus its padding.
Size pill_size(const TextRenderer& text_renderer, std::string_view text, double size);
// Paints the pill filling `rect` (sized by pill_size), with a soft shadow reaching at most
// 10 beyond its sides and 12 below it, and `text` at `size` centred in it.
void draw_pill(DrawContext& context, const Rect& rect, std::string_view text, double size);

}  // namespace status_bubble

}  // namespace wexo_ui
