// The card that shows "Export all rows" at work, above the status pill: the file, a bar
// (filled to the share written when the number of rows is known, else a band sweeping across
// it), the rows, bytes and seconds so far, and a Cancel button that a click, Enter or Space on
// its focus stop, the accessibility action or Control+. presses.
#include <algorithm>
#include <cmath>

#include "app/db_client_app.h"
#include "actions/shortcut_text.h"
#include "app/paint_helpers.h"
#include "framework/ui/button.h"
#include "framework/ui/scene.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"

namespace db_client {

using wexo_ui::AccessNode;
using wexo_ui::AccessRole;
using wexo_ui::Rect;

namespace {

// The card is at most 460 wide and 92 tall, in the scene's coordinates.
constexpr double kCardWidth = 460.0;
constexpr double kCardHeight = 92.0;
constexpr double kBarHeight = 6.0;
// The indeterminate band: its share of the track and the seconds of one sweep.
constexpr double kBandShare = 0.3;
constexpr double kSweepSeconds = 1.6;

// This matches the status text in show_export_progress, so the card and the status name the same
// target.
std::string export_title(const RunningRowsExport& running) {
  return running.chart ? std::string("Charting all rows")
                       : "Exporting all rows to " + running.path.filename().string();
}

}  // namespace

// Draws nothing without a running export. It records the card, cancel button and bar rectangles in
// the running export, and press_in_export_progress and export_progress_accessibility read those
// back.
void DbClientApp::paint_export_progress(wexo_ui::DrawContext& context,
                                        const WorkspacePalette& palette) {
  if (!rows_export_) {
    return;
  }
  RunningRowsExport& running = *rows_export_;
  const wexo_ui::ThemeColors& colors = context.theme.colors;
  const Rect& content = layout_.content;
  // Width is capped at 460 and keeps a 16 margin on each side, so the card shrinks only when the
  // content is narrower than 492.
  const double width = std::min(kCardWidth, content.width() - 32.0);
  // Centred over the content, clear of the status pill in the corner below it.
  const double bottom = content.y1 - 56.0;
  // For example, with content.y1 = 800 the card spans y 652 to 744, centred horizontally in the
  // content.
  const Rect card{content.x0 + (content.width() - width) / 2, bottom - kCardHeight,
                  content.x0 + (content.width() + width) / 2, bottom};
  running.card = card;
  paint_panel(context, card, 10);

  // The button is 78 wide and 28 tall, 16 in from the card's right edge and 14 below its top.
  running.cancel_button = {card.x1 - 94, card.y0 + 14, card.x1 - 16, card.y0 + 42};
  // Each counter is loaded once per frame, so the title, the bar and the figures line below all
  // show the same values.
  const std::uint64_t rows = running.progress->rows.load();
  const std::uint64_t bytes = running.progress->bytes.load();
  const bool stopping = running.progress->stop.load();
  // The title's width is limited to the space from its left inset to 12 before the Cancel button.
  context.text.draw_text(context.scene, {card.x0 + 18, card.y0 + 19},
                         stopping ? std::string("Cancelling the export…") : export_title(running), 13,
                         colors.text, running.cancel_button.x0 - 12 - (card.x0 + 18));
  wexo_ui::Button::paint(context, running.cancel_button, "Cancel",
                         {.variant = wexo_ui::ButtonVariant::Default,
                          .corner_radius = 6,
                          .label_size = 12,
                          .hovered = running.cancel_button.contains(layout_.pointer),
                          .focused = focus_.stop == FocusStop::ExportCancel});

  // The track is 6 high, 52 below the card's top, and inset 18 on both sides.
  const Rect track{card.x0 + 18, card.y0 + 52, card.x1 - 18, card.y0 + 52 + kBarHeight};
  running.bar = track;
  context.scene.fill_rounded_rect(track, kBarHeight / 2, palette.ink_wash);
  // A known fraction fills from the left. The fill is never narrower than the bar's height, so a
  // tiny share still shows a round cap. With a track 424 wide and a fraction of 0.005, 2.12
  // becomes 6. A fraction of zero leaves only the track.
  if (const std::optional<double> fraction = export_fraction(rows, running.total_rows)) {
    if (*fraction > 0.0) {
      const double filled = std::max(track.width() * *fraction, kBarHeight);
      context.scene.fill_rounded_rect({track.x0, track.y0, track.x0 + filled, track.y1},
                                      kBarHeight / 2, colors.accent);
    }
  } else {
    // phase runs from 0 to 1 every 1.6 s, moving the band's left edge from one band-width before
    // the track to the track's right end. With a track 400 wide the band is 120, so at phase 0.5
    // left = x0 − 120 + 0.5 × 520 = x0 + 140. The layer is bounded by the track while the band
    // enters and leaves.
    const double seconds = std::chrono::duration<double>(Clock::now() - running.started).count();
    const double phase = std::fmod(seconds / kSweepSeconds, 1.0);
    const double band = track.width() * kBandShare;
    const double left = track.x0 - band + phase * (track.width() + band);
    context.scene.push_layer(track, 1.0);
    context.scene.fill_rounded_rect({left, track.y0, left + band, track.y1}, kBarHeight / 2,
                                    colors.accent);
    context.scene.pop_layer();
  }
  context.text.draw_text(
      context.scene, {card.x0 + 18, track.y1 + 10},
      export_progress_text(rows, running.total_rows, bytes, Clock::now() - running.started), 12,
      colors.text_muted, card.width() - 36);
}

// Any press inside the card is consumed, so it never reaches what lies under the card. Only a
// press on the button cancels.
bool DbClientApp::press_in_export_progress(wexo_ui::Point at) {
  if (!rows_export_ || !rows_export_->card.contains(at)) {
    return false;
  }
  if (rows_export_->cancel_button.contains(at)) {
    cancel_rows_export();
  }
  return true;
}

std::optional<AccessNode> DbClientApp::export_progress_accessibility() const {
  if (!rows_export_) {
    return std::nullopt;
  }
  const RunningRowsExport& running = *rows_export_;
  const std::uint64_t rows = running.progress->rows.load();
  std::string value = export_rows_text(rows, running.total_rows);
  // floor keeps the percentage from reaching 100 before the fraction does: 0.999 reads as 99%.
  if (const std::optional<double> fraction = export_fraction(rows, running.total_rows)) {
    value += " (" + std::to_string(static_cast<int>(std::floor(*fraction * 100.0))) + "%)";
  }
  AccessNode bar = AccessNode("db.export-progress.bar", AccessRole::ProgressBar)
                       .with_label("Rows exported")
                       .with_description(export_progress_text(rows, running.total_rows,
                                                              running.progress->bytes.load(),
                                                              Clock::now() - running.started))
                       .with_value(std::move(value));
  // The node's bounds come from the last paint.
  bar.states.busy = true;
  bar.bounds = running.bar;
  // The cancel node is both focusable and an action target, which is the accessibility route to
  // the same cancel_rows_export.
  AccessNode cancel = AccessNode(std::string(kExportCancel), AccessRole::Button)
                          .with_label("Cancel export")
                          .with_description("Shortcut: " + std::string(kShortcutModifier) +
                                            " Period");
  cancel.shortcut = "Control+Period";
  cancel.states.action_target = true;
  cancel.states.focusable = true;
  cancel.states.focused = focus_.stop == FocusStop::ExportCancel;
  cancel.bounds = running.cancel_button;
  AccessNode card = AccessNode("db.export-progress", AccessRole::Region)
                        .with_label(export_title(running))
                        .with_children({std::move(bar), std::move(cancel)});
  card.bounds = running.card;
  return card;
}

}  // namespace db_client
