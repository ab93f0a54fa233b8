/*
 * Builds SVG text by appending one element per paint call to body_, and wraps it in the svg root
 * only when document() is called. The helpers print numbers with at most two decimals, turn a
 * colour into a fill or stroke attribute plus a separate opacity attribute when it is translucent,
 * and escape text. Each layer becomes a clipPath and a group that refers to it by id. clip_count_
 * only grows, so those ids stay distinct; open_layers_ counts the groups still open, so document()
 * can close them without changing body_.
 */
#include "chart/svg_scene.h"

#include <cstdio>

#include "chart/png_bytes.h"
#include "model/base64.h"

namespace db_client {

namespace {

using wexo_ui::Color;
using wexo_ui::Rect;

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string out(text);
  while (out.back() == '0') {
    out.pop_back();
  }
  if (out.back() == '.') {
    out.pop_back();
  }
  return out == "-0" ? "0" : out;
}

// fill="#rrggbb" (with fill-opacity when translucent); `attribute` is "fill" or "stroke".
std::string paint(const char* attribute, Color color) {
  // Room for '#', six hex digits and the terminator.
  char hex[8];
  std::snprintf(hex, sizeof hex, "#%02x%02x%02x", color.r, color.g, color.b);
  std::string out = std::string(attribute) + "=\"" + hex + "\"";
  // Opaque colours get no opacity attribute. Alpha 128 gives 128/255 = 0.50196, which prints as
  // "0.5".
  if (color.a != 255) {
    out += std::string(" ") + attribute + "-opacity=\"" + number(color.a / 255.0) + "\"";
  }
  return out;
}

// Every attribute value here is written in double quotes, so these four characters cover both
// element text and attribute values.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The rectangle's top-left corner is (x0, y0), and its size comes from Rect's width() and
// height().
std::string rect_attributes(const Rect& rect) {
  return "x=\"" + number(rect.x0) + "\" y=\"" + number(rect.y0) + "\" width=\"" +
         number(rect.width()) + "\" height=\"" + number(rect.height()) + "\"";
}

}  // namespace

SvgScene::SvgScene(double width, double height) : width_(width), height_(height) {}

void SvgScene::fill_rect(const Rect& rect, Color color) {
  body_ += "<rect " + rect_attributes(rect) + " " + paint("fill", color) + "/>\n";
}

void SvgScene::fill_rounded_rect(const Rect& rect, double cap, Color color) {
  // stroke_rect uses the same helper, so a filled and a stroked rect given the same inputs get the
  // same rx.
  const double radius = wexo_ui::rounded_radius(rect, cap);
  body_ += "<rect " + rect_attributes(rect) + " rx=\"" + number(radius) + "\" " +
           paint("fill", color) + "/>\n";
}

void SvgScene::fill_circle(wexo_ui::Point center, double radius, Color color) {
  body_ += "<circle cx=\"" + number(center.x) + "\" cy=\"" + number(center.y) + "\" r=\"" +
           number(radius) + "\" " + paint("fill", color) + "/>\n";
}

void SvgScene::stroke_polyline(std::span<const wexo_ui::Point> points, double width, Color color) {
  // A line with fewer than two points has no length, so nothing is written.
  if (points.size() < 2) {
    return;
  }
  std::string list;
  for (const wexo_ui::Point& point : points) {
    // Points are written as "x,y" pairs separated by single spaces.
    list += (list.empty() ? "" : " ") + number(point.x) + "," + number(point.y);
  }
  // fill="none" is needed because SVG fills a polyline's enclosed area by default.
  body_ += "<polyline points=\"" + list + "\" fill=\"none\" " + paint("stroke", color) +
           " stroke-width=\"" + number(width) + "\" stroke-linejoin=\"round\"/>\n";
}

void SvgScene::stroke_rect(const Rect& rect, double radius, double width, Color color) {
  body_ += "<rect " + rect_attributes(rect) + " rx=\"" +
           number(wexo_ui::rounded_radius(rect, radius)) + "\" fill=\"none\" " +
           paint("stroke", color) + " stroke-width=\"" + number(width) + "\"/>\n";
}

void SvgScene::draw_text_run(wexo_ui::Point top_left, std::string_view text, double size,
                             Color color) {
  // text-before-edge makes y the top of the text rather than its baseline, which matches top_left.
  body_ += "<text x=\"" + number(top_left.x) + "\" y=\"" + number(top_left.y) +
           "\" dominant-baseline=\"text-before-edge\" font-size=\"" + number(size) + "\" " +
           paint("fill", color) + ">" + escaped(text) + "</text>\n";
}

void SvgScene::draw_image(const Rect& target, const wexo_ui::Image& image) {
  const std::string png = png_bytes(image);
  // An image that png_bytes turns into no bytes is left out entirely.
  if (png.empty()) {
    return;
  }
  // preserveAspectRatio="none" stretches the image to fill target exactly, as the other scenes
  // draw it.
  body_ += "<image " + rect_attributes(target) +
           " preserveAspectRatio=\"none\" href=\"data:image/png;base64," + base64(png) + "\"/>\n";
}

void SvgScene::push_layer(const Rect& clip, double opacity) {
  // The pre-increment makes the first id "clip1", and each later layer gets a new number even
  // after earlier layers are popped.
  const std::string id = "clip" + std::to_string(++clip_count_);
  body_ += "<clipPath id=\"" + id + "\"><rect " + rect_attributes(clip) + "/></clipPath>\n";
  body_ += "<g clip-path=\"url(#" + id + ")\"";
  // At an opacity of 1 or more, no attribute is written.
  if (opacity < 1.0) {
    body_ += " opacity=\"" + number(opacity) + "\"";
  }
  body_ += ">\n";
  ++open_layers_;
}

void SvgScene::pop_layer() {
  // A pop with no open layer is ignored, so the group tags stay balanced.
  if (open_layers_ > 0) {
    body_ += "</g>\n";
    --open_layers_;
  }
}

std::string SvgScene::document() const {
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width_) +
                    "\" height=\"" + number(height_) + "\" viewBox=\"0 0 " + number(width_) + " " +
                    number(height_) + "\" font-family=\"sans-serif\">\n";
  svg += body_;
  // Layers still open are closed only in the returned copy, so paint calls made after this still
  // land inside them.
  for (int layer = 0; layer < open_layers_; ++layer) {
    svg += "</g>\n";
  }
  return svg + "</svg>\n";
}

}  // namespace db_client
