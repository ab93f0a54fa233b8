// A TextRenderer with fixed, font-independent metrics, for tests that assert geometry:
//   width  = 0.5 x size per code point (an invalid UTF-8 byte counts as one code point),
//   height = 1.2 x size for every text, the empty text included.
// So "Ag" at size 10 measures 10 x 12, and "…" is one code point wide.
#pragma once

#include "framework/ui/text_renderer.h"

namespace wexo_ui {

class FixedTextRenderer final : public TextRenderer {
 public:
  static constexpr double kAdvancePerSize = 0.5;
  static constexpr double kLineHeightPerSize = 1.2;

  Size measure(std::string_view text, double size) const override;
};

}  // namespace wexo_ui
