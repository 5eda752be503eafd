/*
 * Looks a code point up in two sorted tables of ranges, first the zero-width one, then the wide
 * one; what is in neither takes one column.
 */
#include "platform/display_width.h"

#include <algorithm>
#include <iterator>

namespace tkz {
namespace {

struct Range {
  int32_t first;
  int32_t last;
};

// In order, so that a search can find a code point's range.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x2329, 0x232A},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
    {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
    {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Combining marks, the joiners and the selectors of a variant.
constexpr Range kZero[] = {
    {0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},   {0x2060, 0x2064},
    {0x20D0, 0x20FF}, {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},   {0xFEFF, 0xFEFF},
    {0xE0100, 0xE01EF},
};

template <std::size_t N>
bool within(const Range (&ranges)[N], int32_t c) {
  // Finds the first range that starts after c, so only the one before it can hold c: 0x3042 stops
  // at 0x3400 and is tested against 0x3041 to 0x33FF.
  const Range* r = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                                    [](int32_t value, const Range& range) { return value < range.first; });
  return r != std::begin(ranges) && c <= std::prev(r)->last;
}

}  // namespace

int display_width(int32_t code_point) {
  if (code_point < 0x300) return 1;
  // Must come before the wide table, whose range 0x3041 to 0x33FF also covers the marks 0x3099 and
  // 0x309A.
  if (within(kZero, code_point)) return 0;
  return within(kWide, code_point) ? 2 : 1;
}

}  // namespace tkz
