// Pieces of the connection dialog's painting and accessibility that its SSH section
// (connection_dialog_ssh.cpp) shares with the rest of the dialog (connection_dialog_view.cpp).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/connection_dialog.h"

namespace db_client::dialog_parts {

inline constexpr double kCardWidth = 460.0;
inline constexpr double kRowAdvance = 56.0;
inline constexpr double kLeftInputWidth = 280.16;
inline constexpr double kSegmentRowHeight = 28.0;  // the TLS and SSH login choices

// A field's label above its input, and its accessibility label.
std::string_view field_label(DialogField field);
std::string_view field_access_label(DialogField field);

// The text field node of `field` labelled `label`; a masked field (password, SSH secret)
// never exposes its text.
wexo_ui::AccessNode field_node(const ConnectionDialog& dialog, DialogField field,
                               std::string label);

// One row of equal segments, `selected` filled with the accent; writes their rectangles.
void paint_segments(wexo_ui::DrawContext& context, double x0, double top, double height,
                    std::span<const std::string_view> labels, std::size_t selected,
                    std::span<wexo_ui::Rect> rects);

// The radio group of one choice in the accessibility tree.
wexo_ui::AccessNode choice_group(std::string label, std::string_view id_prefix,
                                 std::span<const std::string_view> keys,
                                 std::span<const std::string_view> labels, std::size_t selected,
                                 bool focused);

}  // namespace db_client::dialog_parts
