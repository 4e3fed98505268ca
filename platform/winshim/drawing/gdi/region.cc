// Regions (cairo_region_t, device coordinates) and the clip region of a context.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "gdi/gdi_objects.h"

using winshim::internal::RegionPtr;

namespace {

int RegionType(const cairo_region_t* region) {
  if (cairo_region_is_empty(region)) return NULLREGION;
  return cairo_region_num_rectangles(region) == 1 ? SIMPLEREGION : COMPLEXREGION;
}

HRGN Wrap(cairo_region_t* region) {
  if (cairo_region_status(region) != CAIRO_STATUS_SUCCESS) {
    cairo_region_destroy(region);
    return nullptr;
  }
  HRGN made = new HRGN__();
  made->region = region;
  return made;
}

cairo_region_t* RectRegion(int left, int top, int right, int bottom) {
  cairo_rectangle_int_t r{std::min(left, right), std::min(top, bottom), std::abs(right - left),
                          std::abs(bottom - top)};
  return cairo_region_create_rectangle(&r);
}

// How far row `y` of a round rectangle starts inside its left edge: the corner ellipse (radii rx,
// ry) sampled at the row's centre.
int RowInset(int y, int top, int bottom, double rx, double ry) {
  if (rx <= 0 || ry <= 0) return 0;
  double centre = y + 0.5;
  double d = 0;
  if (centre < top + ry) d = top + ry - centre;
  if (centre > bottom - ry) d = centre - (bottom - ry);
  if (d <= 0) return 0;
  double t = std::min(1.0, d / ry);
  return static_cast<int>(std::lround(rx - rx * std::sqrt(1.0 - t * t)));
}

// The first row in (`y`, `end`] whose inset differs from row `y`'s, for rows over which the inset
// only falls or only rises: found by halving, so a tall corner costs a few samples per inset step
// instead of one per row.
int InsetBandEnd(int y, int end, int top, int bottom, double rx, double ry) {
  const int inset = RowInset(y, top, bottom, rx, ry);
  int same = y;  // the last row known to have `inset`
  int differs = end;
  while (differs - same > 1) {
    const int probe = same + (differs - same) / 2;
    if (RowInset(probe, top, bottom, rx, ry) == inset) {
      same = probe;
    } else {
      differs = probe;
    }
  }
  return differs;
}

// Adds the rows [y, end) inset by `inset` on both sides, joining them to the band above when it
// spans the same columns, so a region holds one rectangle per inset step rather than per row.
void AddBand(std::vector<cairo_rectangle_int_t>* bands, int left, int right, int y, int end,
             int inset) {
  if (left + inset >= right - inset) return;
  const cairo_rectangle_int_t band{left + inset, y, right - left - 2 * inset, end - y};
  if (!bands->empty()) {
    cairo_rectangle_int_t& last = bands->back();
    if (last.x == band.x && last.width == band.width && last.y + last.height == y) {
      last.height += band.height;
      return;
    }
  }
  bands->push_back(band);
}

}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  return Wrap(RectRegion(left, top, right, bottom));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
  if (rect == nullptr) return nullptr;
  return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipse_width,
                        int ellipse_height) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  // Corners larger than the rectangle are clamped to it, as GDI does.
  const double width = static_cast<double>(right) - left;
  const double height = static_cast<double>(bottom) - top;
  const double rx = std::min(std::fabs(static_cast<double>(ellipse_width)), width) / 2.0;
  const double ry = std::min(std::fabs(static_cast<double>(ellipse_height)), height) / 2.0;
  // The inset falls over the upper half and rises over the lower one, so each half is walked band
  // by band.
  const int middle = static_cast<int>(top + std::floor(height / 2.0));
  std::vector<cairo_rectangle_int_t> bands;
  for (const auto& [from, to] : {std::pair<int, int>{top, middle}, {middle, bottom}}) {
    for (int y = from; y < to;) {
      const int end = InsetBandEnd(y, to, top, bottom, rx, ry);
      AddBand(&bands, left, right, y, end, RowInset(y, top, bottom, rx, ry));
      y = end;
    }
  }
  return Wrap(cairo_region_create_rectangles(bands.data(), static_cast<int>(bands.size())));
}

int CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode) {
  if (destination == nullptr || source1 == nullptr) return ERROR;
  RegionPtr result(cairo_region_copy(source1->region));
  cairo_status_t status = CAIRO_STATUS_SUCCESS;
  if (mode != RGN_COPY) {
    if (source2 == nullptr) return ERROR;
    switch (mode) {
      case RGN_AND:
        status = cairo_region_intersect(result.get(), source2->region);
        break;
      case RGN_OR:
        status = cairo_region_union(result.get(), source2->region);
        break;
      case RGN_XOR:
        status = cairo_region_xor(result.get(), source2->region);
        break;
      case RGN_DIFF:
        status = cairo_region_subtract(result.get(), source2->region);
        break;
      default:
        return ERROR;
    }
  }
  if (status != CAIRO_STATUS_SUCCESS) return ERROR;
  cairo_region_destroy(destination->region);
  destination->region = result.release();
  return RegionType(destination->region);
}

int GetRgnBox(HRGN region, RECT* box) {
  if (region == nullptr || box == nullptr) return ERROR;
  cairo_rectangle_int_t extents;
  cairo_region_get_extents(region->region, &extents);
  *box = RECT{extents.x, extents.y, extents.x + extents.width, extents.y + extents.height};
  return RegionType(region->region);
}

int OffsetRgn(HRGN region, int dx, int dy) {
  if (region == nullptr) return ERROR;
  cairo_region_translate(region->region, dx, dy);
  return RegionType(region->region);
}

BOOL PtInRegion(HRGN region, int x, int y) {
  return region != nullptr && cairo_region_contains_point(region->region, x, y) ? TRUE : FALSE;
}

int GetClipRgn(HDC hdc, HRGN region) {
  if (hdc == nullptr || region == nullptr) return -1;
  if (!hdc->clip) return 0;
  cairo_region_destroy(region->region);
  region->region = cairo_region_copy(hdc->clip.get());
  return 1;
}

int SelectClipRgn(HDC hdc, HRGN region) { return ExtSelectClipRgn(hdc, region, RGN_COPY); }

int ExtSelectClipRgn(HDC hdc, HRGN region, int mode) {
  if (hdc == nullptr) return ERROR;
  if (region == nullptr) {
    if (mode != RGN_COPY) return ERROR;
    hdc->clip.reset();
    return SIMPLEREGION;
  }
  if (mode == RGN_COPY || !hdc->clip) {
    if (mode != RGN_COPY && mode != RGN_AND) return ERROR;
    hdc->clip.reset(cairo_region_copy(region->region));
  } else if (mode == RGN_AND) {
    cairo_region_intersect(hdc->clip.get(), region->region);
  } else if (mode == RGN_OR) {
    cairo_region_union(hdc->clip.get(), region->region);
  } else if (mode == RGN_DIFF) {
    cairo_region_subtract(hdc->clip.get(), region->region);
  } else if (mode == RGN_XOR) {
    cairo_region_xor(hdc->clip.get(), region->region);
  } else {
    return ERROR;
  }
  return RegionType(hdc->clip.get());
}
