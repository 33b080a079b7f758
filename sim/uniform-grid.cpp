// Filing items under grid cells by counting: one pass counts, one places.
#include "uniform-grid.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

// The limit is tested while n is still a double, since converting one too large for an int is
// undefined.
int cellsAlong(double length, double cellMm) {
  const double n = std::ceil(length / cellMm);
  if (!(n >= 1)) return 1;  // also a NaN
  return n >= UniformGrid::kMaxCellsPerSide ? UniformGrid::kMaxCellsPerSide : static_cast<int>(n);
}

}  // namespace

// Cells keep cellMm unless the count is capped: 1000 mm at 300 gives 4 columns of 300, the last
// reaching past the table, while 12800 mm at 100 gives 64 columns of 200.
UniformGrid::UniformGrid(double width, double height, double cellMm)
    : columns_(cellsAlong(width, cellMm)),
      rows_(cellsAlong(height, cellMm)),
      perCellWidth_(1 / std::max(width / columns_, cellMm)),
      perCellHeight_(1 / std::max(height / rows_, cellMm)),
      start_(static_cast<size_t>(columns_ * rows_) + 1, 0),
      next_(static_cast<size_t>(columns_ * rows_), 0) {}

void UniformGrid::fill(std::span<const Box> boxes) {
  std::fill(start_.begin(), start_.end(), 0);
  auto forEachCell = [&](const Box &b, auto &&f) {
    const int lastColumn = column(b.hi.x), lastRow = row(b.hi.y);
    for (int r = row(b.lo.y); r <= lastRow; ++r) {
      for (int c = column(b.lo.x); c <= lastColumn; ++c) f(cellIndex(c, r));
    }
  };
  // Counted one place up, so that the running sum leaves each cell's start in start_[cell]: counts
  // 2, 0, 1 become 0, 2, 2, 3.
  for (const Box &b : boxes) forEachCell(b, [&](int cell) { ++start_[cell + 1]; });
  for (size_t i = 1; i < start_.size(); ++i) start_[i] += start_[i - 1];
  items_.resize(static_cast<size_t>(start_.back()));
  // Placing moves these cursors on; start_ itself must stay put for the lookups.
  std::copy(start_.begin(), start_.end() - 1, next_.begin());
  for (size_t i = 0; i < boxes.size(); ++i) {
    forEachCell(boxes[i], [&](int cell) { items_[next_[cell]++] = static_cast<int>(i); });
  }
}

}  // namespace sim
