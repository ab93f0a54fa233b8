#include "framework/ui/status_bubble.h"

#include <algorithm>

#include "framework/ui/scene.h"
#include "framework/ui/surface.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"
#include "framework/ui/widget.h"

namespace wexo_ui {

namespace {

using Seconds = std::chrono::duration<double>;

double seconds(StatusBubble::Clock::duration duration) {
  return std::chrono::duration_cast<Seconds>(duration).count();
}

constexpr double kPaddingX = 12.0;
constexpr double kPaddingY = 6.0;

}  // namespace

double StatusBubble::opacity_at(Instant now) const {
  if (!shown_since_.has_value()) {
    return 0.0;
  }
  if (now < *shown_since_ + kFadeIn) {
    return std::clamp(seconds(now - *shown_since_) / seconds(kFadeIn), 0.0, 1.0);
  }
  if (held_ || now <= hold_until_) {
    return 1.0;
  }
  return std::clamp(1.0 - seconds(now - hold_until_) / seconds(kFadeOut), 0.0, 1.0);
}

void StatusBubble::show_at_once(Instant now) {
  shown_since_ = now - kFadeIn;
  hold_until_ = now + kHold;
}

void StatusBubble::poke(Instant now) {
  const double current = opacity_at(now);
  if (current <= 0.0) {
    shown_since_ = now;
  } else if (current < 1.0) {
    // Continue from the current opacity instead of flashing back to 0 or jumping to 1.
    shown_since_ = now - std::chrono::duration_cast<Clock::duration>(current * kFadeIn);
  }
  hold_until_ = std::max(now, *shown_since_ + kFadeIn) + kHold;
}

void StatusBubble::set_hover(bool hovered) {
  hovered_ = hovered;
  if (!hovered) {
    held_ = false;
  }
}

double StatusBubble::alpha(Instant now) {
  if (hovered_) {
    if (!held_) {
      // The first instant the hover is seen shows the pill like a poke; from then on the
      // hover holds it, however long no frame asks.
      poke(now);
      held_ = true;
    }
    // The hold that follows the pointer's leaving counts from the last instant it was seen.
    hold_until_ = std::max(hold_until_, now + kHold);
  }
  return opacity_at(now);
}

bool StatusBubble::needs_frame(Instant now) const {
  if (!shown_since_.has_value()) {
    return false;
  }
  if (now < *shown_since_ + kFadeIn) {
    return true;
  }
  if (held_) {
    return false;
  }
  // The hold itself changes nothing on screen; wake_at asks for the frame that ends it.
  return now >= hold_until_ && now < hold_until_ + kFadeOut;
}

std::optional<StatusBubble::Instant> StatusBubble::wake_at(Instant now) const {
  if (!shown_since_.has_value() || held_ || now >= hold_until_) {
    return std::nullopt;
  }
  return hold_until_;
}

namespace status_bubble {

Size pill_size(const TextRenderer& text_renderer, std::string_view text, double size) {
  const Size measured = text_renderer.measure(text, size);
  return {measured.width + 2.0 * kPaddingX, measured.height + 2.0 * kPaddingY};
}

void draw_pill(DrawContext& context, const Rect& rect, std::string_view text, double size) {
  const Theme& theme = context.theme;
  const double radius = rect.height() * 0.5;
  // Two shadow rings, a wide faint one and a tight contact one, within the room the caller
  // keeps around the pill.
  const std::uint8_t halo = theme.is_dark ? 60 : 18;
  const std::uint8_t contact = theme.is_dark ? 90 : 30;
  context.scene.fill_rounded_rect(rect.grown(6.0, 6.0).translated(0.0, 4.0), radius + 6.0,
                                  paint::with_alpha(kBlack, halo));
  context.scene.fill_rounded_rect(rect.grown(1.0, 1.0).translated(0.0, 1.0), radius + 1.0,
                                  paint::with_alpha(kBlack, contact));
  const Color ground = theme.is_dark ? mix(theme.colors.surface, kWhite, 0.06)
                                     : theme.colors.surface;
  surface::card(context.scene, rect, radius, ground, theme);
  const Size measured = context.text.measure(text, size);
  context.scene.draw_text_run({rect.x0 + (rect.width() - measured.width) * 0.5,
                               rect.y0 + (rect.height() - measured.height) * 0.5},
                              text, size, theme.colors.text);
}

}  // namespace status_bubble

}  // namespace wexo_ui
