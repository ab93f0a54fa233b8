#include "framework/ui/text_renderer.h"

#include <algorithm>
#include <vector>

#include "framework/ui/detail/utf8.h"
#include "framework/ui/scene.h"

namespace wexo_ui {

namespace {

constexpr std::string_view kEllipsis = "\u2026";

}  // namespace

std::string TextRenderer::elide_to_width(std::string_view text, double size, double width) const {
  if (measure(text, size).width <= width) {
    return std::string(text);
  }
  // Widths grow with the prefix, so the longest fitting prefix is found by bisection over
  // code point boundaries (never splitting a multi-byte sequence).
  const std::vector<std::size_t> boundaries = detail::code_point_boundaries(text);
  auto candidate = [&](std::size_t boundary_index) {
    std::string elided(text.substr(0, boundaries[boundary_index]));
    elided.append(kEllipsis);
    return elided;
  };
  if (measure(candidate(0), size).width > width) {
    return {};
  }
  std::size_t fits = 0;
  std::size_t too_long = boundaries.size() - 1;  // the whole text is known not to fit
  while (too_long - fits > 1) {
    const std::size_t middle = fits + (too_long - fits) / 2;
    if (measure(candidate(middle), size).width <= width) {
      fits = middle;
    } else {
      too_long = middle;
    }
  }
  return candidate(fits);
}

std::vector<std::string> TextRenderer::wrap_to_width(std::string_view text, double size,
                                                     double width) const {
  std::vector<std::string> lines;
  auto fits = [&](std::string_view candidate) { return measure(candidate, size).width <= width; };
  std::size_t paragraph_start = 0;
  while (true) {
    const std::size_t paragraph_end = std::min(text.find('\n', paragraph_start), text.size());
    const std::string_view paragraph = text.substr(paragraph_start, paragraph_end - paragraph_start);
    std::string line;
    std::size_t word_start = 0;
    while (word_start <= paragraph.size()) {
      const std::size_t word_end = std::min(paragraph.find(' ', word_start), paragraph.size());
      std::string_view word = paragraph.substr(word_start, word_end - word_start);
      const std::string joined = line.empty() ? std::string(word) : line + " " + std::string(word);
      if (fits(joined) || (line.empty() && word.empty())) {
        line = joined;
      } else {
        if (!line.empty()) {
          lines.push_back(std::move(line));
          line.clear();
        }
        // A word wider than the whole line is cut into the longest pieces that fit (at
        // least one code point each, so the loop always advances).
        while (!fits(word)) {
          const std::vector<std::size_t> boundaries = detail::code_point_boundaries(word);
          if (boundaries.size() <= 2) {
            break;  // one code point left: it gets a line of its own even if too wide
          }
          std::size_t cut = boundaries[1];
          for (std::size_t index = 2; index < boundaries.size(); ++index) {
            if (!fits(word.substr(0, boundaries[index]))) {
              break;
            }
            cut = boundaries[index];
          }
          lines.emplace_back(word.substr(0, cut));
          word.remove_prefix(cut);
        }
        line = std::string(word);
      }
      word_start = word_end + 1;
    }
    lines.push_back(std::move(line));
    if (paragraph_end == text.size()) {
      break;
    }
    paragraph_start = paragraph_end + 1;
  }
  return lines;
}

void TextRenderer::draw_text(Scene& scene, Point top_left, std::string_view text, double size,
                             Color color, std::optional<double> max_width) const {
  if (max_width.has_value()) {
    const std::string elided = elide_to_width(text, size, *max_width);
    if (!elided.empty()) {
      scene.draw_text_run(top_left, elided, size, color);
    }
    return;
  }
  scene.draw_text_run(top_left, text, size, color);
}

}  // namespace wexo_ui
