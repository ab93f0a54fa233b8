/*
 * Feeds each streamed row of a statement into a reducer chosen by the chart kind, so memory
 * depends on the picture's detail rather than the row count. begin checks the chosen columns
 * against the statement's. row parses the x and series fields of each row and passes them to the
 * per-series line or scatter reducers, the bar reducer or the histogram reducer, counting each
 * value it cannot draw in left_out_. data turns whichever reducer was fed into ChartData. Only the
 * reducer matching choice_.kind ever receives values; the others stay empty.
 */
#include "chart/chart_stream.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <unordered_map>

namespace db_client {
namespace {

// Four points per bucket: a line over a plot narrower than this many pixels loses nothing.
constexpr std::size_t kLineBuckets = 4096;
// A line of no more points than the buckets could hold keeps them all.
constexpr std::size_t kRawLinePoints = kLineBuckets * 4;
// Distinct fine histogram bins allowed before all of them are made ten times wider.
constexpr std::size_t kMostFineBins = 4096;

// A drawable number or nullopt: a Null field, text chart_number_text cannot read, and infinities
// or NaN all count as undrawable.
std::optional<double> field_number(const StreamedField& field) {
  if (field.kind == FieldKind::Null) {
    return std::nullopt;
  }
  const std::optional<double> number = chart_number_text(field.text);
  return number && std::isfinite(*number) ? number : std::nullopt;
}

// Null when the row has fewer fields than `column` needs, so a short row reads as missing values
// instead of indexing past its end.
const StreamedField* field_at(std::span<const StreamedField> fields, std::size_t column) {
  return column < fields.size() ? &fields[column] : nullptr;
}

// One x bucket of a line: its first, lowest, highest and last point.
struct Bucket {
  ChartPoint first;
  ChartPoint lowest;
  ChartPoint highest;
  ChartPoint last;
  bool used = false;

  // Combines two buckets' extremes; an unused side contributes nothing. On equal x, `first` keeps
  // this bucket's point and `last` takes the other's, so points added in arrival order keep the
  // first and last arrivals; on equal y the existing lowest and highest stay.
  void merge(const Bucket& other) {
    if (!other.used) {
      return;
    }
    if (!used) {
      *this = other;
      return;
    }
    first = other.first.x < first.x ? other.first : first;
    last = other.last.x >= last.x ? other.last : last;
    lowest = other.lowest.y < lowest.y ? other.lowest : lowest;
    highest = other.highest.y > highest.y ? other.highest : highest;
  }
  // A single point is merged as a bucket whose four picks are all that point.
  void add(ChartPoint point) { merge(Bucket{point, point, point, point, true}); }
};

// Keeps a line's points raw up to kRawLinePoints, then switches for good to kLineBuckets buckets
// over [low_, low_ + width_] and from then on holds at most four points per bucket.
class LineReducer {
 public:
  void add(ChartPoint point) {
    if (buckets_.empty()) {
      raw_.push_back(point);
      if (raw_.size() == kRawLinePoints) {
        spread();
      }
      return;
    }
    // A point outside the range widens it toward that side as often as needed: with low_ 0 and
    // width_ 10, a point at -25 widens twice, to low_ -30 and width_ 40.
    while (point.x < low_) {
      widen(true);
    }
    while (point.x > low_ + width_) {
      widen(false);
    }
    buckets_[index_of(point.x)].add(point);
  }

  // In x order.
  std::vector<ChartPoint> points() const {
    // Before the switch every point is returned, stably sorted, so rows with equal x keep their
    // arrival order.
    if (buckets_.empty()) {
      std::vector<ChartPoint> sorted = raw_;
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const ChartPoint& left, const ChartPoint& right) { return left.x < right.x; });
      return sorted;
    }
    std::vector<ChartPoint> kept;
    for (const Bucket& bucket : buckets_) {
      if (!bucket.used) {
        continue;
      }
      // Each used bucket gives its four picks sorted by x with adjacent equal points dropped, so a
      // one-point bucket gives that point once; buckets run in x order, so the result does too.
      ChartPoint picks[] = {bucket.first, bucket.lowest, bucket.highest, bucket.last};
      std::stable_sort(std::begin(picks), std::end(picks),
                       [](const ChartPoint& left, const ChartPoint& right) { return left.x < right.x; });
      for (std::size_t index = 0; index < 4; ++index) {
        if (index == 0 || !(picks[index] == picks[index - 1])) {
          kept.push_back(picks[index]);
        }
      }
    }
    return kept;
  }

 private:
  // From the raw points to buckets over their x range.
  void spread() {
    const auto [least, most] = std::minmax_element(
        raw_.begin(), raw_.end(),
        [](const ChartPoint& left, const ChartPoint& right) { return left.x < right.x; });
    low_ = least->x;
    width_ = most->x - least->x;
    // When every raw point shares one x, the width becomes that x's magnitude and at least 1: all
    // x at 5 gives [5, 10], all at 0 gives [0, 1].
    if (!(width_ > 0.0)) {
      width_ = std::max(std::abs(low_), 1.0);
    }
    buckets_.assign(kLineBuckets, Bucket{});
    for (const ChartPoint& point : raw_) {
      buckets_[index_of(point.x)].add(point);
    }
    // Frees the raw points; a non-empty buckets_ now marks the switch.
    raw_ = {};
  }

  // Clamped to valid indices: x exactly at low_ + width_ computes kLineBuckets and goes into the
  // last bucket.
  std::size_t index_of(double x) const {
    const double at = std::floor((x - low_) / width_ * static_cast<double>(kLineBuckets));
    return std::min(static_cast<std::size_t>(std::max(at, 0.0)), kLineBuckets - 1);
  }

  // Doubles the range toward lower x (`downwards`) or higher: each two buckets become one.
  void widen(bool downwards) {
    // Downwards, old buckets land in the upper half (old 0 and 1 into 2048), leaving the lower
    // half for the new room below, and low_ drops by the old width so the range still ends where
    // it did; upwards they fill the lower half.
    std::vector<Bucket> wider(kLineBuckets);
    const std::size_t offset = downwards ? kLineBuckets / 2 : 0;
    for (std::size_t index = 0; index < kLineBuckets; ++index) {
      wider[offset + index / 2].merge(buckets_[index]);
    }
    low_ -= downwards ? width_ : 0.0;
    width_ *= 2.0;
    buckets_ = std::move(wider);
  }

  std::vector<ChartPoint> raw_;
  std::vector<Bucket> buckets_;  // empty while the points are kept raw
  double low_ = 0.0;
  double width_ = 1.0;
};

// Reservoir sampling of one series: the first kScatterSample points are kept, and each later one
// replaces a kept slot or is dropped.
class ScatterReducer {
 public:
  void add(ChartPoint point) {
    ++seen_;
    if (sample_.size() < kScatterSample) {
      sample_.push_back(point);
      return;
    }
    // Each point seen so far stays with the same chance, kScatterSample / seen.
    const std::uint64_t slot = random_() % seen_;
    if (slot < kScatterSample) {
      sample_[slot] = point;
    }
  }
  const std::vector<ChartPoint>& points() const { return sample_; }
  // Counts every point added, kept or not; data() compares it with kScatterSample to report
  // sampling.
  std::uint64_t seen() const { return seen_; }

 private:
  std::vector<ChartPoint> sample_;
  std::uint64_t seen_ = 0;
  std::mt19937_64 random_{20240229};  // fixed: the same rows draw the same picture
};

// One bar category: its row number (rows_ after counting, so the first row is 1) for restoring
// arrival order, its label, and one value per series, nullopt where the field was not a number.
struct BarRow {
  std::uint64_t order = 0;
  std::string label;
  std::vector<std::optional<double>> values;
  // A missing first value ranks as 0.
  double rank() const { return values.front().value_or(0.0); }
};

// The kMostBars rows largest by the first value (undrawable as 0; among equals the earlier
// row), the rest summed per series.
class BarsReducer {
 public:
  // other_ holds one running sum per series for the folded rows.
  explicit BarsReducer(std::size_t series) : other_(series, 0.0) {}

  // weakest_ is computed only once kept_ is full, and only read from then on.
  void add(BarRow row) {
    if (kept_.size() < kMostBars) {
      kept_.push_back(std::move(row));
      weakest_ = kept_.size() == kMostBars ? weakest() : weakest_;
      return;
    }
    // A later row beats a kept one only by a larger value.
    if (row.rank() > kept_[weakest_].rank()) {
      // The newcomer takes the weakest's place and the evicted row is the one folded; otherwise
      // the newcomer itself is folded, so each row past kMostBars adds one row to other_.
      std::swap(row, kept_[weakest_]);
      weakest_ = weakest();
    }
    fold(row);
  }

  void draw(ChartData& data, const std::vector<std::string>& names) const {
    // Kept rows are drawn in arrival order, not by size; "other", when anything was folded, comes
    // last at index shown.size().
    std::vector<const BarRow*> shown;
    for (const BarRow& row : kept_) {
      shown.push_back(&row);
    }
    std::sort(shown.begin(), shown.end(),
              [](const BarRow* left, const BarRow* right) { return left->order < right->order; });
    for (const BarRow* row : shown) {
      data.categories.push_back(row->label);
    }
    if (folded_) {
      data.categories.push_back("other");
    }
    for (std::size_t series = 0; series < names.size(); ++series) {
      ChartSeries drawn{names[series], {}};
      for (std::size_t at = 0; at < shown.size(); ++at) {
        // A missing value leaves that category without a point for this series; in "other" it
        // added 0.
        if (const std::optional<double> value = shown[at]->values[series]) {
          drawn.points.push_back({static_cast<double>(at), *value});
        }
      }
      if (folded_) {
        drawn.points.push_back({static_cast<double>(shown.size()), other_[series]});
      }
      data.series.push_back(std::move(drawn));
    }
  }

 private:
  // The row to evict next: the smallest rank, and among equal ranks the latest arrival, so earlier
  // rows win ties.
  std::size_t weakest() const {
    std::size_t weakest = 0;
    for (std::size_t index = 1; index < kept_.size(); ++index) {
      const double rank = kept_[index].rank();
      const double least = kept_[weakest].rank();
      if (rank < least || (rank == least && kept_[index].order > kept_[weakest].order)) {
        weakest = index;
      }
    }
    return weakest;
  }

  void fold(const BarRow& row) {
    // Marks that "other" exists even when every folded value was missing or 0.
    folded_ = true;
    for (std::size_t series = 0; series < other_.size(); ++series) {
      other_[series] += row.values[series].value_or(0.0);
    }
  }

  std::vector<BarRow> kept_;
  std::size_t weakest_ = 0;
  std::vector<double> other_;
  bool folded_ = false;
};

// Counts in bins 10^exponent wide, indexed by floor(value / width). Round-step bins (1, 2 or 5
// times a power of ten, at least as wide, on multiples of their step) are unions of them.
class HistogramReducer {
 public:
  // low_ and high_ keep the exact range for the chart's bins; the fine bins only place the counts.
  void add(double value) {
    low_ = std::min(low_, value);
    high_ = std::max(high_, value);
    // For 123.4, floor(log10) is 2, so exponent_ is -13 and the value lies 1.234e15 widths from 0.
    if (!started_) {
      // As fine as a double resolves the first value; coarsened as the values spread.
      set_exponent(value == 0.0 ? -300
                                : static_cast<int>(std::floor(std::log10(std::abs(value)))) - 15);
      started_ = true;
    }
    // Keeps indices under 1e17 widths so the floor fits the int64 key: 1e5 arriving after 123.4
    // gives 1e18 widths and coarsens twice, to exponent_ -11.
    while (std::abs(in_widths(value)) >= 1e17) {
      set_exponent(exponent_ + 1);
      coarsen();
    }
    ++bins_[static_cast<std::int64_t>(std::floor(in_widths(value)))];
    // One ten-fold coarsening per add; merging neighbours can only lower the count.
    if (bins_.size() > kMostFineBins) {
      set_exponent(exponent_ + 1);
      coarsen();
    }
  }

  void draw(ChartData& data, const std::string& name) const {
    ChartSeries counts{name, {}};
    // Without any value the series is named but has no points.
    if (started_) {
      const HistogramBins bins = histogram_bins(low_, high_, data.categories);
      std::vector<double> tally(bins.count, 0.0);
      for (const auto& [index, count] : bins_) {
        const double middle = exponent_ < 0 ? (static_cast<double>(index) + 0.5) / powers_
                                            : (static_cast<double>(index) + 0.5) * powers_;
        // Each fine bin's whole count goes to the chart bin holding its middle, clamped into
        // [low_, high_] because an end fine bin's middle can lie outside the values.
        tally[bins.bin_of(std::clamp(middle, low_, high_))] += static_cast<double>(count);
      }
      for (std::size_t bin = 0; bin < tally.size(); ++bin) {
        counts.points.push_back({static_cast<double>(bin), tally[bin]});
      }
    }
    data.series.push_back(std::move(counts));
  }

 private:
  // Powers of ten are exact doubles up to 10^22, so a value is scaled by one rather than
  // divided by an inexact 0.001: a value on a round edge lands in the bin that starts there.
  void set_exponent(int exponent) {
    exponent_ = exponent;
    powers_ = std::pow(10.0, std::abs(exponent));
  }
  double in_widths(double value) const {
    return exponent_ < 0 ? value * powers_ : value / powers_;
  }

  // Bin i of width 10^e lies inside bin floor(i / 10) of width 10^(e+1), so callers raise
  // exponent_ and coarsen together.
  void coarsen() {
    std::unordered_map<std::int64_t, std::uint64_t> wider;
    for (const auto& [index, count] : bins_) {
      // Floor division: -1 / 10 belongs to bin -1.
      const std::int64_t coarse = index >= 0 ? index / 10 : -((-index + 9) / 10);
      wider[coarse] += count;
    }
    bins_ = std::move(wider);
  }

  std::unordered_map<std::int64_t, std::uint64_t> bins_;
  int exponent_ = 0;     // the bins are 10^exponent_ wide
  double powers_ = 1.0;  // 10^|exponent_|
  bool started_ = false;
  double low_ = std::numeric_limits<double>::infinity();
  double high_ = -std::numeric_limits<double>::infinity();
};

}  // namespace

// One line and one scatter reducer per chosen series, plus single bar and histogram reducers;
// BarsReducer gets the series count for its sums.
struct ChartStream::Reducer {
  explicit Reducer(std::size_t series) : lines(series), samples(series), bars(series) {}
  std::vector<LineReducer> lines;
  std::vector<ScatterReducer> samples;
  BarsReducer bars;
  HistogramReducer histogram;
};

// A time x is kept only for line charts; other kinds read x as a number or a label.
ChartStream::ChartStream(ChartChoice choice, bool x_is_time, StreamProgress* progress)
    : choice_(std::move(choice)),
      x_is_time_(x_is_time && choice_.kind == ChartKind::Line),
      progress_(progress),
      reducer_(std::make_unique<Reducer>(choice_.series.size())) {}

ChartStream::~ChartStream() = default;

bool ChartStream::begin(std::span<const std::string> columns) {
  columns_.assign(columns.begin(), columns.end());
  // x_column must exist for every kind, the histogram included.
  std::size_t needed = choice_.x_column;
  for (const std::size_t column : choice_.series) {
    needed = std::max(needed, column);
  }
  return !choice_.series.empty() && needed < columns_.size();
}

bool ChartStream::row(std::span<const StreamedField> fields) {
  // The stop flag is checked before counting, so rows_ covers only rows that were reduced.
  if (progress_ != nullptr && progress_->stop.load(std::memory_order_relaxed)) {
    return false;
  }
  ++rows_;
  if (progress_ != nullptr) {
    // A row's bytes are the sum of its fields' text lengths.
    std::uint64_t bytes = 0;
    for (const StreamedField& field : fields) {
      bytes += field.text.size();
    }
    progress_->rows.store(rows_, std::memory_order_relaxed);
    progress_->bytes.fetch_add(bytes, std::memory_order_relaxed);
  }
  const auto number_at = [&](std::size_t column) -> std::optional<double> {
    const StreamedField* field = field_at(fields, column);
    return field == nullptr ? std::nullopt : field_number(*field);
  };
  switch (choice_.kind) {
    case ChartKind::Line:
    case ChartKind::Scatter: {
      const StreamedField* x_field = field_at(fields, choice_.x_column);
      std::optional<double> x;
      // A missing, Null or unreadable x drops the point of every series in this row, and left_out_
      // counts points, not rows: one bad x with three series adds 3.
      if (x_field != nullptr && x_field->kind != FieldKind::Null) {
        x = x_is_time_ ? chart_time_text(x_field->text) : field_number(*x_field);
      }
      for (std::size_t series = 0; series < choice_.series.size(); ++series) {
        const std::optional<double> y = number_at(choice_.series[series]);
        if (!x || !y) {
          ++left_out_;
        } else if (choice_.kind == ChartKind::Line) {
          reducer_->lines[series].add({*x, *y});
        } else {
          reducer_->samples[series].add({*x, *y});
        }
      }
      break;
    }
    case ChartKind::Bars: {
      // A missing label field becomes an empty label and a Null one the text "NULL"; the row is
      // kept even when values are missing, each one adding to left_out_.
      const StreamedField* label = field_at(fields, choice_.x_column);
      BarRow row{rows_,
                 label == nullptr               ? std::string()
                 : label->kind == FieldKind::Null ? std::string("NULL")
                                                  : std::string(label->text),
                 {}};
      for (const std::size_t column : choice_.series) {
        row.values.push_back(number_at(column));
        left_out_ += row.values.back() ? 0 : 1;
      }
      reducer_->bars.add(std::move(row));
      break;
    }
    case ChartKind::Histogram:
      // Only the first chosen series is counted.
      if (const std::optional<double> value = number_at(choice_.series.front())) {
        reducer_->histogram.add(*value);
      } else {
        ++left_out_;
      }
      break;
  }
  return true;
}

ChartData ChartStream::data() const {
  ChartData data;
  data.kind = choice_.kind;
  data.x_is_time = x_is_time_;
  data.left_out = left_out_;
  // A column index past the known names, as before begin, gives an empty name.
  const auto name = [this](std::size_t column) {
    return column < columns_.size() ? columns_[column] : std::string();
  };
  data.x_name = name(choice_.x_column);
  std::vector<std::string> names;
  for (const std::size_t column : choice_.series) {
    names.push_back(name(column));
  }
  switch (choice_.kind) {
    case ChartKind::Line:
    case ChartKind::Scatter:
      for (std::size_t series = 0; series < names.size(); ++series) {
        const bool line = choice_.kind == ChartKind::Line;
        data.series.push_back({names[series], line ? reducer_->lines[series].points()
                                                   : reducer_->samples[series].points()});
        // sampled_from becomes the largest count any scatter series saw, set only when some series
        // was actually sampled.
        if (!line && reducer_->samples[series].seen() > kScatterSample) {
          data.sampled_from = std::max(data.sampled_from, reducer_->samples[series].seen());
        }
      }
      break;
    case ChartKind::Bars:
      reducer_->bars.draw(data, names);
      break;
    case ChartKind::Histogram:
      reducer_->histogram.draw(data, names.front());
      break;
  }
  return data;
}

}  // namespace db_client
