/*
 * Keeps bitmaps and regions in memory under handles drawn from one counter, and records paints,
 * region requests and window regions for tests to inspect instead of drawing. Pixels are stored
 * top-down as 0x00RRGGBB: DecodePicture reads uncompressed 24- or 32-bit BMP data into that form,
 * and ScanPixels32 hands it back as a bottom-up four-byte-per-pixel buffer. Area reduces any
 * region to sorted one-row runs, so regions built in different ways compare equal. A handle of 0
 * means failure.
 */
#include "backends/host/host_graphics.h"

#include <algorithm>
#include <set>
#include <utility>

namespace orv::host {

namespace {

// Little-endian, as BMP headers are; the top byte is widened first so that shifting it by 24
// cannot overflow a signed int.
std::uint32_t Read32(std::string_view b, std::size_t at) {
    return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
           static_cast<std::uint8_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}

std::uint16_t Read16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) |
                                      static_cast<std::uint8_t>(b[at + 1]) << 8);
}

} // namespace

BitmapHandle HostGraphics::DecodePicture(std::string_view bytes) {
    // 54 bytes covers the file and info headers, which hold every field read below.
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M')
        return 0;
    std::uint32_t offset = Read32(bytes, 10);
    auto width = static_cast<std::int32_t>(Read32(bytes, 18));
    auto height = static_cast<std::int32_t>(Read32(bytes, 22));
    std::uint16_t bits = Read16(bytes, 28);
    std::uint32_t compression = Read32(bytes, 30);
    if (width <= 0 || height == 0 || (bits != 24 && bits != 32) || compression != 0)
        return 0;
    // A positive height stores the bottom row first, a negative one the top row first.
    bool bottomUp = height > 0;
    int rows = bottomUp ? height : -height;
    // Rows are padded to four bytes: width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12 bytes.
    std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
    // Dividing the bytes left by stride, instead of multiplying stride by rows, keeps the check
    // itself from overflowing.
    if (offset > bytes.size() || (bytes.size() - offset) / stride < static_cast<std::size_t>(rows))
        return 0;
    Bitmap bitmap{width, rows, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * rows)};
    for (int y = 0; y < rows; ++y) {
        // Output row y reads file row rows-1-y when bottom-up, so stored pixels are always
        // top-down.
        std::size_t row = offset + stride * static_cast<std::size_t>(bottomUp ? rows - 1 - y : y);
        for (int x = 0; x < width; ++x) {
            std::size_t p = row + static_cast<std::size_t>(x) * (bits / 8);
            // File pixels are blue, green, red; a 32-bit pixel's fourth byte is dropped.
            std::uint32_t b = static_cast<std::uint8_t>(bytes[p]);
            std::uint32_t g = static_cast<std::uint8_t>(bytes[p + 1]);
            std::uint32_t r = static_cast<std::uint8_t>(bytes[p + 2]);
            bitmap.pixels[static_cast<std::size_t>(y) * width + x] = r << 16 | g << 8 | b;
        }
    }
    return AddBitmap(std::move(bitmap));
}

BitmapHandle HostGraphics::CreateSolidBitmap(int width, int height, std::uint32_t color) {
    if (width <= 0 || height <= 0)
        return 0;
    // Colour values keep red in the low byte; pixels keep it in the high one.
    std::uint32_t pixel = (color & 0xFF) << 16 | (color & 0xFF00) | (color >> 16 & 0xFF);
    return AddBitmap({width, height,
                      std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, pixel)});
}

void HostGraphics::DeleteBitmap(BitmapHandle bitmap) {
    m_bitmaps.erase(bitmap);
}

bool HostGraphics::BitmapSize(BitmapHandle bitmap, int& width, int& height) {
    const Bitmap* found = Find(bitmap);
    if (found == nullptr)
        return false;
    width = found->width;
    height = found->height;
    return true;
}

bool HostGraphics::ScanPixels32(BitmapHandle bitmap, const PixelScan& scan) {
    const Bitmap* found = Find(bitmap);
    if (found == nullptr)
        return false;
    int width = found->width;
    int height = found->height;
    int stride = width * 4;
    // The buffer starts zeroed, so every fourth byte stays 0; stored row y lands at row
    // height-1-y, giving a bottom-up layout.
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(stride) * height, 0);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bits.data() + static_cast<std::size_t>(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            std::uint32_t pixel = found->pixels[static_cast<std::size_t>(y) * width + x];
            std::uint8_t* at = row + static_cast<std::size_t>(x) * 4;
            at[0] = static_cast<std::uint8_t>(pixel);
            at[1] = static_cast<std::uint8_t>(pixel >> 8);
            at[2] = static_cast<std::uint8_t>(pixel >> 16);
        }
    }
    // The buffer is freed on return, so scan must not keep the pointer.
    scan(bits.data(), width, height, stride);
    return true;
}

// Mode and bounds are ignored; the rectangles are copied and their count logged in regionRequests.
RegionHandle HostGraphics::CreateRegion(const RegionRect* rects, std::uint32_t count, std::uint32_t,
                                        const RegionRect&) {
    RegionHandle region = m_next++;
    m_regions[region].assign(rects, rects + count);
    regionRequests.push_back(count);
    return region;
}

void HostGraphics::CombineRegionOr(RegionHandle into, RegionHandle add) {
    auto a = m_regions.find(into);
    auto b = m_regions.find(add);
    // Or only appends rectangles; overlaps disappear when Area rebuilds the cells.
    if (a != m_regions.end() && b != m_regions.end())
        a->second.insert(a->second.end(), b->second.begin(), b->second.end());
}

void HostGraphics::DeleteRegion(RegionHandle region) {
    m_regions.erase(region);
}

// The window owns its region: setting a new one deletes the one it held.
bool HostGraphics::SetWindowRegion(WndHandle wnd, RegionHandle region, bool) {
    auto old = m_windowRegions.find(wnd);
    if (old != m_windowRegions.end())
        m_regions.erase(old->second);
    m_windowRegions[wnd] = region;
    return true;
}

BitmapHandle HostGraphics::CopyBitmapRect(WndHandle, BitmapHandle source, int x0, int y0, int x1,
                                          int y1) {
    const Bitmap* found = Find(source);
    if (found == nullptr || x1 <= x0 || y1 <= y0)
        return 0;
    Bitmap copy{x1 - x0, y1 - y0,
                std::vector<std::uint32_t>(static_cast<std::size_t>(x1 - x0) * (y1 - y0), 0)};
    // Pixels beyond the source's width or height stay 0.
    for (int y = y0; y < y1 && y < found->height; ++y)
        for (int x = x0; x < x1 && x < found->width; ++x)
            copy.pixels[static_cast<std::size_t>(y - y0) * copy.width + (x - x0)] =
                found->pixels[static_cast<std::size_t>(y) * found->width + x];
    return AddBitmap(std::move(copy));
}

void HostGraphics::PaintBitmap(WndHandle wnd, BitmapHandle bitmap) {
    bitmapPaints.emplace_back(wnd, bitmap);
}

void HostGraphics::PaintBar(WndHandle wnd, const BarPaint& paint) {
    barPaints.push_back({wnd, paint.normal, paint.fill, paint.width, paint.height, paint.fillWidth,
                         std::u16string(paint.caption)});
}

BitmapHandle HostGraphics::AddBitmap(Bitmap bitmap) {
    BitmapHandle handle = m_next++;
    m_bitmaps[handle] = std::move(bitmap);
    return handle;
}

const HostGraphics::Bitmap* HostGraphics::Find(BitmapHandle bitmap) const {
    auto it = m_bitmaps.find(bitmap);
    return it == m_bitmaps.end() ? nullptr : &it->second;
}

std::vector<RegionRect> HostGraphics::Area(RegionHandle region) const {
    auto it = m_regions.find(region);
    if (it == m_regions.end())
        return {};
    // One-pixel cells make any two descriptions of the same area equal.
    std::set<std::pair<int, int>> cells;
    // One set entry per covered pixel.
    for (const RegionRect& r : it->second)
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                cells.insert({y, x});
    std::vector<RegionRect> rows;
    // Cells sort by row, then column, so each run of consecutive columns in one row becomes one
    // rectangle: cells (0,2), (0,3), (0,5) give left 2 to right 4 and left 5 to right 6, both on
    // row 0.
    for (auto cell = cells.begin(); cell != cells.end();) {
        auto [y, x] = *cell;
        int end = x + 1;
        ++cell;
        while (cell != cells.end() && cell->first == y && cell->second == end) {
            ++end;
            ++cell;
        }
        rows.push_back({x, y, end, y + 1});
    }
    return rows;
}

RegionHandle HostGraphics::WindowRegion(WndHandle wnd) const {
    auto it = m_windowRegions.find(wnd);
    // 0 when the window was never given a region.
    return it == m_windowRegions.end() ? 0 : it->second;
}

} // namespace orv::host
