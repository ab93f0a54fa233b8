/*
 * Styles a QScintilla code editor from the app theme. It picks a monospace font sized by device
 * DPI, tells SQL apart from other languages in any letter case, and colours the SQL lexer's
 * styles, or the bare editor when another lexer or none is set. It also colours the caret line,
 * the margins, a flash indicator and the completion list, and widens the line-number margin to fit
 * the line count. The private helpers turn a theme Color into the three forms these calls take:
 * QColor, Scintilla's packed integer and CSS hex text.
 */
#include "framework/ui/detail/qt_code_style.h"

#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <string>

#include "framework/ui/detail/qt_font.h"
#include "framework/ui/theme.h"

namespace wexo_ui::detail {

namespace {

QColor to_qcolor(Color color) {
  return QColor(color.r, color.g, color.b, color.a);
}

// Scintilla colours are 0xBBGGRR.
long scintilla_rgb(Color color) {
  // Alpha is dropped; for example r=0x12, g=0x34, b=0x56 packs to 0x563412.
  return static_cast<long>(color.r) | (static_cast<long>(color.g) << 8) |
         (static_cast<long>(color.b) << 16);
}

// HexRgb gives #RRGGBB, so alpha is dropped here too.
QString css(Color color) {
  return to_qcolor(color).name(QColor::HexRgb);
}

// Scintilla's list is a Qt list view that takes its colours from the style sheet of the
// editor it belongs to.
QString completion_list_style(const ThemeColors& colors) {
  return QStringLiteral(
             "QListView { background: %1; color: %2; border: 1px solid %3; outline: none; "
             "selection-background-color: %4; selection-color: %2; }")
      .arg(css(colors.surface), css(colors.text), css(colors.outline),
           css(mix(colors.surface, colors.accent, 0.28)));
}

}  // namespace

QFont code_font(double size, const QPaintDevice* device) {
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  // Points are 1/72 inch, so the size is taken as device pixels at the device's DPI; for example
  // 13 at 96 dpi gives 9.75 pt.
  font.setPointSizeF(size * 72.0 / detail::logical_dpi(device));
  return font;
}

bool is_sql(std::string_view language) {
  // OR-ing 0x20 lowers ASCII capitals, so "SQL", "Sql" and "sql" all match; the length check comes
  // first, so the indexing stays in range.
  return language.size() == 3 && (language[0] | 0x20) == 's' && (language[1] | 0x20) == 'q' &&
         (language[2] | 0x20) == 'l';
}

// Colours of the SQL styles on the theme's code surface.
void style_code_editor(QsciScintilla& editor, const Theme& theme) {
  const ThemeColors& colors = theme.colors;
  const QColor paper = to_qcolor(colors.code_surface);
  const QColor text = to_qcolor(colors.text);
  if (auto* lexer = dynamic_cast<QsciLexerSQL*>(editor.lexer())) {
    lexer->setDefaultPaper(paper);
    // Style -1 sets every style at once, so styles not recoloured below still sit on the code
    // surface.
    lexer->setPaper(paper, -1);
    lexer->setDefaultColor(text);
    lexer->setColor(text, -1);
    const QColor muted = to_qcolor(colors.text_muted);
    for (int style : {QsciLexerSQL::Comment, QsciLexerSQL::CommentLine, QsciLexerSQL::CommentDoc,
                      QsciLexerSQL::CommentLineHash, QsciLexerSQL::CommentDocKeyword}) {
      lexer->setColor(muted, style);
    }
    for (int style : {QsciLexerSQL::Keyword, QsciLexerSQL::PlusKeyword, QsciLexerSQL::KeywordSet5,
                      QsciLexerSQL::KeywordSet6, QsciLexerSQL::KeywordSet7,
                      QsciLexerSQL::KeywordSet8}) {
      lexer->setColor(to_qcolor(colors.accent), style);
    }
    lexer->setColor(to_qcolor(colors.warning), QsciLexerSQL::Number);
    for (int style : {QsciLexerSQL::SingleQuotedString, QsciLexerSQL::DoubleQuotedString}) {
      lexer->setColor(to_qcolor(colors.success), style);
    }
    lexer->setColor(to_qcolor(colors.info), QsciLexerSQL::QuotedIdentifier);
  } else {
    // Without an SQL lexer, only the editor-wide paper and text colour are set.
    editor.setPaper(paper);
    editor.setColor(text);
  }
  editor.setCaretForegroundColor(text);
  editor.setSelectionBackgroundColor(to_qcolor(mix(colors.code_surface, colors.accent, 0.30)));
  editor.setSelectionForegroundColor(text);
  editor.setCaretLineVisible(true);
  editor.setCaretLineBackgroundColor(to_qcolor(mix(colors.code_surface, colors.ink, 0.04)));
  editor.setMarginsBackgroundColor(paper);
  // Air between the line numbers and the text, which would otherwise touch.
  editor.SendScintilla(QsciScintillaBase::SCI_SETMARGINLEFT, 0UL, 8L);
  editor.setMarginsForegroundColor(to_qcolor(colors.text_muted));

  // Draws a filled accent box at alpha 60 with a stronger outline at 140, laid under the text so
  // the glyphs stay readable.
  const auto indicator = static_cast<unsigned long>(kFlashIndicator);
  editor.SendScintilla(QsciScintillaBase::SCI_INDICSETSTYLE, indicator,
                       static_cast<long>(QsciScintillaBase::INDIC_FULLBOX));
  editor.SendScintilla(QsciScintillaBase::SCI_INDICSETFORE, indicator, scintilla_rgb(colors.accent));
  editor.SendScintilla(QsciScintillaBase::SCI_INDICSETALPHA, indicator, 60L);
  editor.SendScintilla(QsciScintillaBase::SCI_INDICSETOUTLINEALPHA, indicator, 140L);
  editor.SendScintilla(QsciScintillaBase::SCI_INDICSETUNDER, indicator, 1L);
  editor.setStyleSheet(completion_list_style(colors));
}

// Wide enough for the largest line number plus one digit of air.
void fit_line_number_margin(QsciScintilla& editor) {
  const int lines = std::max(editor.lines(), 1);
  const int digits = static_cast<int>(std::to_string(lines).size());
  // The width is measured on a string of nines: 250 lines have 3 digits and give "9999", and fewer
  // than 10 lines still get two digits plus air, "999".
  editor.setMarginWidth(0, QString(std::max(digits, 2) + 1, QLatin1Char('9')));
}

}  // namespace wexo_ui::detail
