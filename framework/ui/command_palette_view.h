// The command palette on screen: its geometry over the window, its painting with the
// theme's colours, what a pointer press hits, and its accessibility node. Plain C++; the
// host calls these with the palette it owns.
//
// Geometry: a panel kPanelWidth wide (less in a narrow window), centred, its top a little
// below the window's; inside it the field (kFieldHeight), then either the visible result
// rows (kRowHeight each; one message row when there are none) or, while asking,
// confirming, running or failed, the step's message (kMessageHeight); then a footer of
// key hints (kFooterHeight).
//
// Accessibility ids: the dialog "wexo.command-palette", its field
// "wexo.command-palette.field", the list "wexo.command-palette.results", each shown result
// "wexo.command-palette.result:N" (N its row number from 0; invoking it runs the result);
// while an action is chosen, the list "wexo.command-palette.actions" with each action
// "wexo.command-palette.action:N"; and the step's message "wexo.command-palette.message".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/ui/access_node.h"
#include "framework/ui/command_palette.h"
#include "framework/ui/geometry.h"
#include "framework/ui/widget.h"

namespace wexo_ui {

inline constexpr double kPanelWidth = 640.0;
inline constexpr double kFieldHeight = 52.0;
inline constexpr double kRowHeight = 52.0;
inline constexpr double kMessageHeight = 72.0;
inline constexpr double kFooterHeight = 32.0;

inline constexpr std::string_view kPaletteId = "wexo.command-palette";
inline constexpr std::string_view kPaletteResultPrefix = "wexo.command-palette.result:";
inline constexpr std::string_view kPaletteActionPrefix = "wexo.command-palette.action:";

struct PaletteGeometry {
  Rect panel;
  Rect field;
  // Rectangles of the shown rows, the first for row listed_first_visible(); empty when
  // none show.
  std::vector<Rect> rows;
  Rect body;  // the rows' area, or the message's
  Rect footer;
};

PaletteGeometry palette_geometry(const CommandPalette& palette, const Rect& viewport);

// The row number under `point`, or none.
std::optional<std::size_t> palette_row_at(const CommandPalette& palette, const Rect& viewport,
                                          Point point);

// Paints the dimmed window and the panel. Precondition: the palette is open.
void draw_command_palette(const CommandPalette& palette, DrawContext& context);

// The dialog node with the field, the shown results and the step's message.
AccessNode palette_access_node(const CommandPalette& palette, const Rect& viewport);

// The listed row a semantic action id names ("wexo.command-palette.result:N" or
// "wexo.command-palette.action:N"), or none.
std::optional<std::size_t> palette_row_of(std::string_view id);

// The texts the palette shows for its step, shared by painting and accessibility.
struct PaletteTexts {
  std::string field_placeholder;  // shown in an empty field
  std::string heading;            // above the message (the chosen action), or empty
  std::string message;            // the step's message, or empty while searching
  std::string warning;            // what the user must heed: a refusal, an irreversible change
  std::string hints;              // the footer's key hints
};
PaletteTexts palette_texts(const CommandPalette& palette);

}  // namespace wexo_ui
