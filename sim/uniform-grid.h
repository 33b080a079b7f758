// A uniform grid of cells over the table, each cell listing the items
// (walls or robots, by number) whose box overlaps it: a look at what is near
// a point then costs what is near it, not what is in the whole arena.
#pragma once

#include <span>
#include <vector>

#include "geometry.h"

namespace sim {

class UniformGrid {
 public:
  struct Box {
    Vec2 lo, hi;
  };

  // Cells of at least cellMm a side over (0, 0)..(width, height), at most
  // kMaxCellsPerSide a side; anything past the table falls in the cells along
  // its side.
  UniformGrid(double width, double height, double cellMm);

  // Files item i under every cell that boxes[i] overlaps. The buffers grow to
  // the largest filling and are reused from then on.
  void fill(std::span<const Box> boxes);

  // The items under the cell that holds p.
  std::span<const int> itemsAt(Vec2 p) const { return itemsOf(cellIndex(column(p.x), row(p.y))); }

  // Calls onItem for the items under every cell that the box overlaps, until
  // it returns true; whether it did. An item filed under several of those
  // cells comes up once for each.
  template <class OnItem>
  bool visit(const Box &b, OnItem &&onItem) const {
    const int lastColumn = column(b.hi.x), lastRow = row(b.hi.y);
    for (int r = row(b.lo.y); r <= lastRow; ++r) {
      for (int c = column(b.lo.x); c <= lastColumn; ++c) {
        for (int item : itemsOf(cellIndex(c, r))) {
          if (onItem(item)) return true;
        }
      }
    }
    return false;
  }

  static constexpr int kMaxCellsPerSide = 64;

 private:
  int column(double x) const { return clampedCell(x * perCellWidth_, columns_); }
  int row(double y) const { return clampedCell(y * perCellHeight_, rows_); }
  static int clampedCell(double v, int cells) {
    if (!(v >= 0)) return 0;  // also a NaN
    return v >= cells ? cells - 1 : static_cast<int>(v);
  }
  int cellIndex(int c, int r) const { return r * columns_ + c; }
  std::span<const int> itemsOf(int cell) const {
    return {items_.data() + start_[cell], items_.data() + start_[cell + 1]};
  }

  int columns_, rows_;
  double perCellWidth_, perCellHeight_;  // 1 / the cell's width and height
  std::vector<int> start_;  // per cell, where its items begin in items_; one more at the end
  std::vector<int> next_;   // filling cursor per cell
  std::vector<int> items_;
};

}  // namespace sim
