// The looks of the code editor's native QsciScintilla: its monospace font, the SQL
// lexer's colours on the theme's code surface, and the line number margin.
#pragma once

#include <QFont>
#include <string_view>

class QPaintDevice;
class QsciScintilla;

namespace wexo_ui {
struct Theme;
}

namespace wexo_ui::detail {

// The Scintilla indicator that CodeEditor::flash_range paints with (the first one free for
// containers).
inline constexpr int kFlashIndicator = 8;

// The monospace code font whose em size is `size` logical pixels on `device`.
QFont code_font(double size, const QPaintDevice* device);

// True for the language name "sql" in any case.
bool is_sql(std::string_view language);

// Colours the editor (and its SQL lexer, if it has one) for `theme`: styles on the code
// surface, keywords in the accent, comments muted, strings and numbers in status hues; the
// flash indicator as an accent wash; the completion list on the theme's raised surface.
void style_code_editor(QsciScintilla& editor, const Theme& theme);

// Makes the line number margin wide enough for the largest line number.
void fit_line_number_margin(QsciScintilla& editor);

}  // namespace wexo_ui::detail
