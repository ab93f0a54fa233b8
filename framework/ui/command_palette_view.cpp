/*
 * Lays out, paints and describes for accessibility the command palette, reading only its state.
 * palette_geometry turns the step, the listed count and the first visible row into panel, field,
 * row and footer rectangles. palette_texts picks the heading, message, warning and key hints for
 * the step. draw_command_palette paints the scrim, the panel, the field, then either the listed
 * rows or the step's message, and the footer. palette_row_at and palette_access_node reuse the
 * same geometry, so a click or an accessibility item lines up with what is drawn, and
 * palette_row_of reads a row number back from an item id.
 */
#include "framework/ui/command_palette_view.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>

#include "framework/ui/scene.h"
#include "framework/ui/surface.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"

namespace wexo_ui {

namespace {

constexpr double kWindowMargin = 16.0;
constexpr double kTopFraction = 0.12;
constexpr double kMinTop = 16.0;
constexpr double kMaxTop = 96.0;
constexpr double kCornerRadius = 12.0;
constexpr double kInset = 16.0;
constexpr double kRowInset = 6.0;
constexpr double kRowRadius = 8.0;
constexpr double kFieldSize = 16.0;
constexpr double kTitleSize = 13.5;
constexpr double kDetailSize = 12.0;
constexpr double kCategorySize = 11.0;
constexpr double kHintSize = 11.5;
constexpr double kCategoryGap = 12.0;
constexpr double kCaretWidth = 1.5;
// The selected row: the accent at a light wash, readable under both themes' text.
constexpr std::uint8_t kSelectedAlpha = 38;
// Fully opaque: the rules under the field and above the footer take the edge colour unchanged.
constexpr std::uint8_t kRuleAlpha = 255;
// Both the height of the Running progress bar and its corner radius.
constexpr double kProgressHeight = 3.0;

// Only these two steps list rows; every other step shows a message in the body instead.
bool lists_rows(const CommandPalette& palette) {
  return palette.step() == PaletteStep::Searching ||
         palette.step() == PaletteStep::ChoosingAction;
}

// The rows drawn are the listed rows from the first visible one on, capped at visible_rows: with
// 30 listed, the first at 25 and 8 visible, min(5, 8) gives 5.
std::size_t shown_rows(const CommandPalette& palette) {
  const std::size_t count = palette.listed_count();
  // The min keeps the unsigned subtraction at 0 when the first visible row lies past the end of
  // the list.
  const std::size_t after_first = count - std::min(count, palette.listed_first_visible());
  return std::min(after_first, palette.visible_rows());
}

// "subtitle · description" with the parts that exist.
std::string detail_text(const SearchEntry& entry) {
  std::string text = entry.subtitle.value_or("");
  if (entry.description) {
    // The separator appears only when both parts exist; a description alone is shown without it.
    text += text.empty() ? *entry.description : " · " + *entry.description;
  }
  return text;
}

// What one listed row shows: a result (title, details, category) or an action (label,
// description, a warning badge when destructive).
struct ListedRow {
  std::string title;
  std::string detail;
  std::string badge;
  bool warns = false;
};

// `index` is an absolute listed row. In ChoosingAction it indexes the owner's actions without a
// check, so an owner must be held in that step.
ListedRow listed_row(const CommandPalette& palette, std::size_t index) {
  if (palette.step() == PaletteStep::ChoosingAction) {
    const wexo_actions::ActionSpec& action = palette.action_owner()->actions[index];
    std::string detail = action.description;
    if (action.parameter) {
      // With description "Renames the table" and parameter label "new name", this gives "Renames
      // the table · Asks for the new name".
      detail += (detail.empty() ? "Asks for the " : " · Asks for the ") + action.parameter->label;
    }
    return {action.label, std::move(detail), action.destructive ? "Destructive" : "",
            action.destructive};
  }
  // In any other step the row is a result, and results never warn.
  const SearchEntry& entry = palette.rows()[index].result.entry;
  return {entry.title, detail_text(entry), entry.category, false};
}

// Centres one line vertically in `area`, starts it at the left edge, and passes the area's width
// as the text's width limit.
void draw_centred_line(DrawContext& context, const Rect& area, std::string_view text, double size,
                       Color color) {
  const double height = context.text.measure(text, size).height;
  context.text.draw_text(context.scene, {area.x0, area.y0 + (area.height() - height) * 0.5}, text,
                         size, color, area.width());
}

void draw_field(const CommandPalette& palette, const PaletteTexts& texts, const Rect& field,
                DrawContext& context) {
  const ThemeColors& colors = context.theme.colors;
  const Rect inner = field.grown(-kInset, 0.0);
  const bool editable =
      palette.step() == PaletteStep::Searching || palette.step() == PaletteStep::AskingText;
  const std::string& text = palette.field_text();
  // Only Searching and AskingText edit the field.
  if (!editable) {
    // ChoosingAction, Confirming, Running, Failed: the field names what the step is about.
    draw_centred_line(context, inner, texts.heading, kFieldSize, colors.text);
    return;
  }
  if (text.empty()) {
    draw_centred_line(context, inner, texts.field_placeholder, kFieldSize, colors.text_muted);
  } else {
    draw_centred_line(context, inner, text, kFieldSize, colors.text);
  }
  // The caret sits after the text: typing always appends.
  const Size measured = context.text.measure(text.empty() ? std::string_view("Ag") : text,
                                             kFieldSize);
  // The caret sits one unit past the text and is clamped to the inner right edge, so long text
  // cannot push it out of the field.
  const double caret_x =
      std::min(inner.x1, inner.x0 + (text.empty() ? 0.0 : measured.width) + 1.0);
  const double caret_top = field.y0 + (field.height() - measured.height) * 0.5;
  context.scene.fill_rect({caret_x, caret_top, caret_x + kCaretWidth, caret_top + measured.height},
                          colors.accent);
}

void draw_rows(const CommandPalette& palette, const PaletteGeometry& geometry,
               DrawContext& context) {
  const ThemeColors& colors = context.theme.colors;
  if (geometry.rows.empty()) {
    const std::string empty = palette.field_text().empty() ? "Nothing to search yet"
                                                           : "No results";
    // Only a search can list nothing: a resource without actions never gets this far.
    draw_centred_line(context, geometry.body.grown(-kInset, 0.0), empty, kTitleSize,
                      colors.text_muted);
    return;
  }
  for (std::size_t shown = 0; shown < geometry.rows.size(); ++shown) {
    // `number` is the absolute listed row; `shown` only indexes the row rectangles.
    const std::size_t number = palette.listed_first_visible() + shown;
    const ListedRow entry = listed_row(palette, number);
    const Rect row = geometry.rows[shown];
    if (palette.listed_selection() == number) {
      context.scene.fill_rounded_rect(row.grown(-kRowInset, -2.0), kRowRadius,
                                      paint::with_alpha(colors.accent, kSelectedAlpha));
    }
    const Rect inner = row.grown(-kInset, 0.0);
    // The badge's width is reserved at the right, plus kCategoryGap; the title and detail get what
    // remains, never less than 0.
    const double category_width = context.text.measure(entry.badge, kCategorySize).width;
    const double text_width = std::max(0.0, inner.width() - category_width - kCategoryGap);
    const std::string& detail = entry.detail;
    const double title_height = context.text.measure(entry.title, kTitleSize).height;
    // The detail line's height is measured from "Ag", so the block height does not depend on which
    // glyphs the detail holds.
    const double detail_height = context.text.measure("Ag", kDetailSize).height;
    const double block = detail.empty() ? title_height : title_height + 2.0 + detail_height;
    // The title and detail block is centred in the row: with a title 16 high, a detail 14 high and
    // a row 44 high, the block is 32 and its top is 6 below the row's top.
    const double top = row.y0 + (row.height() - block) * 0.5;
    context.text.draw_text(context.scene, {inner.x0, top}, entry.title, kTitleSize, colors.text,
                           text_width);
    if (!detail.empty()) {
      context.text.draw_text(context.scene, {inner.x0, top + title_height + 2.0}, detail,
                             kDetailSize, colors.text_muted, text_width);
    }
    const double category_height = context.text.measure(entry.badge, kCategorySize).height;
    // The badge is centred on the title line, not on the whole block.
    context.text.draw_text(context.scene,
                           {inner.x1 - category_width, top + (title_height - category_height) * 0.5},
                           entry.badge, kCategorySize, entry.warns ? colors.danger : colors.text_muted);
  }
}

void draw_message(const CommandPalette& palette, const PaletteTexts& texts, const Rect& body,
                  DrawContext& context) {
  const ThemeColors& colors = context.theme.colors;
  const Rect inner = body.grown(-kInset, -12.0);
  double y = inner.y0;
  if (palette.step() == PaletteStep::AskingText) {
    // The field holds the answer; the heading says what it is for.
    context.text.draw_text(context.scene, {inner.x0, y}, texts.heading, kTitleSize, colors.text,
                           inner.width());
    y += context.text.measure(texts.heading, kTitleSize).height + 6.0;
  }
  const Color message_colour =
      palette.step() == PaletteStep::AskingText ? colors.text_muted : colors.text;
  // The message comes first and the warning after it in the danger colour; empty ones are skipped.
  for (const auto& [text, colour] : {std::pair{texts.message, message_colour},
                                     std::pair{texts.warning, colors.danger}}) {
    if (text.empty()) {
      continue;
    }
    for (const std::string& line : context.text.wrap_to_width(text, kTitleSize, inner.width())) {
      const double height = context.text.measure(line.empty() ? "Ag" : line, kTitleSize).height;
      // Drawing stops at the first line that would pass the body's bottom, so any remaining
      // message and warning lines are dropped.
      if (y + height > inner.y1) {
        return;
      }
      context.text.draw_text(context.scene, {inner.x0, y}, line, kTitleSize, colour);
      y += height + 2.0;
    }
  }
  // The bar lies along the bottom of the body: a faint track with a fixed accent segment at 35% of
  // its width.
  if (palette.step() == PaletteStep::Running) {
    const Rect track{inner.x0, inner.y1 - kProgressHeight, inner.x1, inner.y1};
    context.scene.fill_rounded_rect(track, kProgressHeight, paint::with_alpha(colors.ink, 24));
    // Work without a known length: a steady accent segment marks that it is under way.
    context.scene.fill_rounded_rect({track.x0, track.y0, track.x0 + track.width() * 0.35, track.y1},
                                    kProgressHeight, colors.accent);
  }
}

}  // namespace

// The heading built from the choice serves AskingText, Confirming, Running and Failed, and
// ChoosingAction replaces it. AskingText and Confirming dereference the choice without a check,
// and AskingText also the action's parameter, so those steps must hold them.
PaletteTexts palette_texts(const CommandPalette& palette) {
  PaletteTexts texts;
  texts.field_placeholder = "Search commands, tables and queries";
  const std::optional<PaletteChoice>& choice = palette.choice();
  if (choice) {
    texts.heading = choice->action.label + " · " + choice->title;
  }
  switch (palette.step()) {
    case PaletteStep::Closed:
      break;
    case PaletteStep::Searching:
      texts.hints = "↑↓ Move   Enter Run   Tab Actions   Esc Close";
      break;
    case PaletteStep::ChoosingAction:
      texts.heading = "Actions · " + palette.action_owner_title();
      texts.hints = "↑↓ Move   Enter Run   Esc Back";
      break;
    case PaletteStep::AskingText:
      texts.field_placeholder = choice->action.parameter->label;
      texts.message = choice->action.parameter->label + ", then Enter";
      texts.hints = "Enter " + choice->action.label + "   Esc Back";
      break;
    case PaletteStep::Confirming:
      texts.message = choice->action.label + " \u201c" + choice->title + "\u201d?";
      texts.warning = "This changes data and cannot be undone.";
      texts.hints = "Enter Confirm   Esc Back";
      break;
    case PaletteStep::Running:
      texts.message = "Working…";
      texts.hints = "Esc Close (the work goes on)";
      break;
    case PaletteStep::Failed:
      texts.warning = palette.failure();
      texts.hints = "Enter Back to results   Esc Close";
      break;
  }
  return texts;
}

PaletteGeometry palette_geometry(const CommandPalette& palette, const Rect& viewport) {
  PaletteGeometry geometry;
  // The panel is kPanelWidth wide, narrowed to leave kWindowMargin on each side of a small
  // viewport but never below 0, and centred horizontally.
  const double width = std::max(0.0, std::min(kPanelWidth, viewport.width() - 2.0 * kWindowMargin));
  const double x0 = viewport.x0 + (viewport.width() - width) * 0.5;
  // The top sits kTopFraction of the viewport height down, clamped to [16, 96]: a 600-high
  // viewport gives 72, and a 1000-high one gives 120, clamped to 96.
  const double top = viewport.y0 + std::clamp(viewport.height() * kTopFraction, kMinTop, kMaxTop);
  geometry.field = {x0, top, x0 + width, top + kFieldHeight};
  const std::size_t rows = shown_rows(palette);
  // Message steps get a fixed height. A list with no rows shown still takes one row height, so its
  // empty text has room.
  const double body_height = !lists_rows(palette) ? kMessageHeight
                             : rows == 0 ? kRowHeight
                                         : kRowHeight * static_cast<double>(rows);
  // The body starts one unit below the field, leaving room for the rule drawn there, and is padded
  // by kRowInset above and below the rows.
  geometry.body = {x0, geometry.field.y1 + 1.0, x0 + width,
                   geometry.field.y1 + 1.0 + body_height + 2.0 * kRowInset};
  for (std::size_t shown = 0; shown < rows; ++shown) {
    const double y0 = geometry.body.y0 + kRowInset + kRowHeight * static_cast<double>(shown);
    geometry.rows.push_back({x0, y0, x0 + width, y0 + kRowHeight});
  }
  geometry.footer = {x0, geometry.body.y1, x0 + width, geometry.body.y1 + kFooterHeight};
  geometry.panel = {x0, top, x0 + width, geometry.footer.y1};
  return geometry;
}

// Returns the absolute listed row under `point`, or nullopt outside the shown rows. It uses the
// same geometry as drawing, so hits match what is painted.
std::optional<std::size_t> palette_row_at(const CommandPalette& palette, const Rect& viewport,
                                          Point point) {
  const PaletteGeometry geometry = palette_geometry(palette, viewport);
  for (std::size_t shown = 0; shown < geometry.rows.size(); ++shown) {
    if (geometry.rows[shown].contains(point)) {
      return palette.listed_first_visible() + shown;
    }
  }
  return std::nullopt;
}

void draw_command_palette(const CommandPalette& palette, DrawContext& context) {
  const ThemeColors& colors = context.theme.colors;
  const PaletteGeometry geometry = palette_geometry(palette, context.viewport);
  const PaletteTexts texts = palette_texts(palette);
  // The scrim covers the whole viewport before the panel is painted over it.
  context.scene.fill_rect(context.viewport, colors.scrim);
  const Color ground = chrome::shell::panel_ground(context.scene, geometry.panel, context.theme);
  context.scene.fill_rounded_rect(geometry.panel, kCornerRadius, ground);
  const Rect edge = surface::edge_outline(geometry.panel);
  context.scene.stroke_rect(edge, rounded_radius(edge, kCornerRadius), 1.0,
                            chrome::shell::panel_border(context.theme));
  // The rule colour is derived from the panel ground, so it contrasts with whichever ground was
  // chosen.
  const Color rule = paint::with_alpha(surface::edge_on(ground), kRuleAlpha);
  context.scene.fill_rect({geometry.field.x0, geometry.field.y1, geometry.field.x1,
                           geometry.field.y1 + 1.0},
                          rule);
  draw_field(palette, texts, geometry.field, context);
  if (lists_rows(palette)) {
    draw_rows(palette, geometry, context);
  } else {
    draw_message(palette, texts, geometry.body, context);
  }
  context.scene.fill_rect({geometry.footer.x0, geometry.footer.y0, geometry.footer.x1,
                           geometry.footer.y0 + 1.0},
                          rule);
  const Rect footer_inner = geometry.footer.grown(-kInset, 0.0);
  draw_centred_line(context, footer_inner, texts.hints, kHintSize, colors.text_muted);
  // The count shows only while searching with results. It reads "50+ results" when a provider has
  // more to load, "1 result" for exactly one, and "N results" otherwise.
  if (palette.step() == PaletteStep::Searching && !palette.rows().empty()) {
    const std::string count = std::to_string(palette.rows().size()) +
                              (palette.has_more() ? "+ results" : palette.rows().size() == 1
                                                                      ? " result"
                                                                      : " results");
    const Size measured = context.text.measure(count, kHintSize);
    context.text.draw_text(
        context.scene,
        {footer_inner.x1 - measured.width,
         footer_inner.y0 + (footer_inner.height() - measured.height) * 0.5},
        count, kHintSize, colors.text_muted);
  }
}

// Builds a dialog node holding the field and either the list of shown rows or a status node for
// the message.
AccessNode palette_access_node(const CommandPalette& palette, const Rect& viewport) {
  const PaletteGeometry geometry = palette_geometry(palette, viewport);
  const PaletteTexts texts = palette_texts(palette);
  const std::string id(kPaletteId);
  AccessNode dialog = AccessNode(id, AccessRole::Dialog).with_label("Command palette");
  dialog.bounds = geometry.panel;

  const bool editable =
      palette.step() == PaletteStep::Searching || palette.step() == PaletteStep::AskingText;
  AccessNode field = AccessNode(id + ".field", AccessRole::TextField)
                         .with_label(texts.field_placeholder)
                         .with_value(palette.field_text());
  field.bounds = geometry.field;
  // The field is focusable, focused and enabled only in the two editable steps.
  field.states.focusable = editable;
  field.states.focused = editable;
  field.states.disabled = !editable;
  std::vector<AccessNode> children;
  children.push_back(std::move(field));

  if (lists_rows(palette)) {
    const bool actions = palette.step() == PaletteStep::ChoosingAction;
    AccessNode list = AccessNode(id + (actions ? ".actions" : ".results"), AccessRole::List)
                          .with_label(actions ? texts.heading : "Results");
    list.bounds = geometry.body;
    std::vector<AccessNode> items;
    for (std::size_t shown = 0; shown < geometry.rows.size(); ++shown) {
      const std::size_t number = palette.listed_first_visible() + shown;
      const ListedRow entry = listed_row(palette, number);
      std::string description = entry.detail;
      if (!entry.badge.empty()) {
        description += description.empty() ? entry.badge : " · " + entry.badge;
      }
      // An item id is a prefix followed by the absolute row number, and palette_row_of parses that
      // number back.
      AccessNode item =
          AccessNode(std::string(actions ? kPaletteActionPrefix : kPaletteResultPrefix) +
                         std::to_string(number),
                     AccessRole::ListItem)
              .with_label(entry.title)
              .with_description(std::move(description));
      item.bounds = geometry.rows[shown];
      // The position is 1-based, and the set size is the whole listed count, not just the rows
      // shown.
      item.position_in_set = static_cast<std::uint32_t>(number + 1);
      item.set_size = static_cast<std::uint32_t>(palette.listed_count());
      item.states.selected = palette.listed_selection() == number;
      item.states.action_target = true;
      items.push_back(std::move(item));
    }
    children.push_back(std::move(list).with_children(std::move(items)));
  } else {
    std::string description = texts.message;
    if (!texts.warning.empty()) {
      // The warning is appended after the message, joined by a space.
      description += description.empty() ? texts.warning : " " + texts.warning;
    }
    AccessNode message = AccessNode(id + ".message", AccessRole::Status)
                             .with_label(texts.heading)
                             .with_description(std::move(description));
    message.bounds = geometry.body;
    // A live status, so its text changes are announced. It is marked busy while an operation runs.
    message.states.live = true;
    message.states.busy = palette.step() == PaletteStep::Running;
    children.push_back(std::move(message));
  }
  return std::move(dialog).with_children(std::move(children));
}

// Reads the row number from a result or action item id. Any other id gives nullopt.
std::optional<std::size_t> palette_row_of(std::string_view id) {
  std::string_view digits;
  if (id.starts_with(kPaletteResultPrefix)) {
    digits = id.substr(kPaletteResultPrefix.size());
  } else if (id.starts_with(kPaletteActionPrefix)) {
    digits = id.substr(kPaletteActionPrefix.size());
  } else {
    return std::nullopt;
  }
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // Rejects a parse error, trailing characters or no digits at all: the result prefix followed by
  // "12" gives 12, and followed by "12x" gives nullopt.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    return std::nullopt;
  }
  return number;
}

}  // namespace wexo_ui
