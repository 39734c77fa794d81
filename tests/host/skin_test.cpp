// The skinned progress window and bar on the in-memory platform.
#include "backends/host/host_platform.h"
#include "skin/bar_math.h"
#include "skin/progress_dlg.h"
#include "skin/region.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace orv {
namespace {

// FillWidth truncates rather than rounds: 33 of 0..100 over 599 pixels is 33*599/100 = 197.67,
// expected as 197, and 1 over 600 gives 6.
TEST(BarMath, FillWidthPositionRuleAndPointer) {
    struct Fill {
        int pos, width, expected;
    } fills[] = {{50, 600, 300}, {1, 600, 6}, {100, 600, 600}, {0, 600, 0}, {33, 599, 197}};
    for (const Fill& f : fills)
        EXPECT_EQ(FillWidth(f.pos, 0, 100, f.width), f.expected) << f.pos;

    // PositionOrMinimum sends any value outside the range to the minimum, so 150 becomes 0 rather
    // than being clamped to 100; the maximum itself is kept.
    EXPECT_EQ(PositionOrMinimum(-5, 0, 100), 0);
    EXPECT_EQ(PositionOrMinimum(150, 0, 100), 0); // not the nearer end
    EXPECT_EQ(PositionOrMinimum(100, 0, 100), 100);

    // PositionFromPointer maps a pointer offset across a 600-pixel bar onto 0..100 and truncates:
    // 6 gives 1, 599 gives 99.83 and so 99. Offsets left of the bar give 0 and offsets past its
    // right end give 100.
    struct Pointer {
        int x, expected;
    } pointers[] = {{-40, 0}, {0, 0}, {6, 1}, {599, 99}, {600, 100}, {2000, 100}};
    for (const Pointer& p : pointers)
        EXPECT_EQ(PositionFromPointer(p.x, 0, 600, 0, 100), p.expected) << p.x;
}

// A mask as the platform's 32-bit bottom-up section holds it: 'x' marks a
// pixel of the window, anything else is pure white.
host::HostGraphics::Bitmap Mask(const std::vector<std::string>& rows) {
    // Width comes from the first row and height from the row count, so every row must be as long
    // as the first. Pixels are appended row by row in the order given.
    host::HostGraphics::Bitmap bitmap{
        static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), {}};
    for (const std::string& row : rows)
        for (char c : row)
            bitmap.pixels.push_back(c == 'x' ? 0x102030 : 0xFFFFFF);
    return bitmap;
}

class SkinTest : public ::testing::Test {
protected:
    // The region is deleted as soon as its rectangles are read, so the test holds no region
    // afterwards.
    std::vector<RegionRect> RegionOf(const host::HostGraphics::Bitmap& mask) {
        RegionHandle region = RegionFromMask(host.graphics.AddBitmap(mask));
        std::vector<RegionRect> area = host.graphics.Area(region);
        host.graphics.DeleteRegion(region);
        return area;
    }

    host::HostPlatform host;
};

TEST_F(SkinTest, RegionFromMaskRuns) {
    // An all-white mask still makes one region request, with zero rectangles, as regionRequests
    // records the rectangle count of each request.
    EXPECT_TRUE(RegionOf(Mask({"...", "..."})).empty());
    EXPECT_EQ(host.graphics.regionRequests, std::vector<std::uint32_t>{0}); // empty, not none

    // Rectangles are {left, top, right, bottom}, with right and bottom exclusive, and each is one
    // row tall. A solid 4x3 block is therefore three rectangles, not one merged block.
    EXPECT_EQ(RegionOf(Mask({"xxxx", "xxxx", "xxxx"})),
              (std::vector<RegionRect>{{0, 0, 4, 1}, {0, 1, 4, 2}, {0, 2, 4, 3}}));
    EXPECT_EQ(RegionOf(Mask({"....", "..x.", "...."})), (std::vector<RegionRect>{{2, 1, 3, 2}}));
    // Each unbroken horizontal run of window pixels in a row becomes one rectangle, so "xx.xx.x"
    // yields three.
    EXPECT_EQ(RegionOf(Mask({"xx.xx.x", ".x..x.."})),
              (std::vector<RegionRect>{
                  {0, 0, 2, 1}, {3, 0, 5, 1}, {6, 0, 7, 1}, {1, 1, 2, 2}, {4, 1, 5, 2}}));
    // A null bitmap handle gives a null region.
    EXPECT_EQ(RegionFromMask(0), 0u);
}

// Each row alternates one window pixel with one white pixel across 100 columns, which gives 50
// runs per row. Sixty rows therefore give 3,000 one-pixel rectangles.
TEST_F(SkinTest, ManyRunsAreFlushedInPartsThatAddUpToTheSameArea) {
    // 60 rows of 50 one-pixel runs: 3,000 rectangles.
    std::vector<std::string> rows(60, std::string(50, ' '));
    std::set<std::pair<int, int>> expected;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; x += 2) {
            rows[y].resize(100, '.');
            rows[y][x] = 'x';
            rows[y][x + 1] = '.';
            expected.insert({y, x});
        }
    std::vector<RegionRect> area = RegionOf(Mask(rows));

    // The rectangles are sent in two requests, the first carrying 2,000 and the second the
    // remaining 1,000.
    EXPECT_EQ(host.graphics.regionRequests, (std::vector<std::uint32_t>{2000, 1000}));
    std::set<std::pair<int, int>> cells;
    // Covered cells are compared instead of rectangle lists, so the result does not depend on how
    // the parts were split. Only r.top is used because every rectangle is one row tall.
    for (const RegionRect& r : area)
        for (int x = r.left; x < r.right; ++x)
            cells.insert({r.top, x});
    EXPECT_EQ(cells, expected);
}

// Builds an uncompressed 24-bit BMP in memory: a 14-byte file header plus a 40-byte info header
// (54 bytes), then the pixel rows. Column hole is painted white; the default of -1 paints no
// column white.
std::string Bmp24(int width, int height, std::uint32_t rgb, int hole = -1) {
    // Each row is padded to a multiple of 4 bytes: width 8 needs 24 bytes exactly, while width 10
    // needs 30 and is padded to 32.
    int stride = (width * 3 + 3) & ~3;
    std::string bytes(54 + static_cast<std::size_t>(stride) * height, '\0');
    // Header fields are little-endian, least significant byte first.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>(v >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    // The header fields are file size at 2, pixel offset at 10, info header size at 14, width at
    // 18, height at 22, one plane at 26 and 24 bits per pixel at 28.
    put32(2, static_cast<std::uint32_t>(bytes.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    bytes[26] = 1;
    bytes[28] = 24;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint32_t c = x == hole ? 0xFFFFFF : rgb;
            std::size_t p = 54 + static_cast<std::size_t>(y) * stride + x * 3;
            // Each pixel is stored blue, green, red, that is the low byte of rgb first.
            bytes[p] = static_cast<char>(c);
            bytes[p + 1] = static_cast<char>(c >> 8);
            bytes[p + 2] = static_cast<char>(c >> 16);
        }
    return bytes;
}

class ProgressWindowTest : public SkinTest {
protected:
    // Skin images are read from the skins folder beside the program, which is made before each
    // file is written.
    void WriteSkin(const std::u16string& name, const std::string& bytes) {
        host.files->MakeDirectory(u"C:\\Program Files\\Orvane\\skins");
        ASSERT_TRUE(
            host.files->ReplaceContent(u"C:\\Program Files\\Orvane\\skins\\" + name, bytes));
    }
    host::StandInWindow owner{host.windows, u"Orvane_Hid"};
};

// Each skin file sets a different size: the mask sets the outline, the fill image sets the 8x4
// window and bar, and the background image sets m_nWidth and m_nHeight to 10x5.
TEST_F(ProgressWindowTest, SkinGivesSizeOutlineTitleAndBarRange) {
    // Column 0 of the mask is white: the window's outline leaves it out.
    WriteSkin(u"updatebar_Mask.bmp", Bmp24(8, 4, 0x000000, 0));
    WriteSkin(u"updatebar_n.jpg", Bmp24(10, 5, 0x202020)); // background: placement size
    WriteSkin(u"updatebar_o.jpg", Bmp24(8, 4, 0x00A0A0));  // fill: window and bar size
    CProgressDlg dlg;
    ASSERT_TRUE(dlg.Create(nullptr));
    WndHandle wnd = dlg.GetSafeHwnd();

    EXPECT_EQ(host.windows.GetTitle(wnd), u"TORVO_PROCESSBAR");
    auto geometry = host.windows.GeometryOf(wnd);
    EXPECT_EQ(geometry.width, 8);
    EXPECT_EQ(geometry.height, 4);
    EXPECT_EQ(dlg.m_nWidth, 10);
    EXPECT_EQ(dlg.m_nHeight, 5);
    std::vector<RegionRect> outline = host.graphics.Area(host.graphics.WindowRegion(wnd));
    // The outline has one rectangle per mask row, four in all, and each starts at x=1 because
    // column 0 is white.
    ASSERT_EQ(outline.size(), 4u);
    EXPECT_EQ(outline[0], (RegionRect{1, 0, 8, 1}));
    EXPECT_EQ(dlg.m_ctlBar.m_nMin, 0);
    EXPECT_EQ(dlg.m_ctlBar.m_nMax, 100);

    // Position 50 on an 8-pixel bar fills 4 pixels.
    dlg.m_ctlBar.SetPos(50); // painted at once, without the message loop
    ASSERT_FALSE(host.graphics.barPaints.empty());
    EXPECT_EQ(host.graphics.barPaints.back().fillWidth, 4);
    EXPECT_EQ(host.graphics.barPaints.back().width, 8);
    // An out-of-range position falls to the minimum, as PositionOrMinimum does, so nothing is
    // filled.
    dlg.m_ctlBar.SetPos(150);
    EXPECT_EQ(dlg.m_ctlBar.GetPos(), 0);
    EXPECT_EQ(host.graphics.barPaints.back().fillWidth, 0);
}

TEST_F(ProgressWindowTest, CaptionComesFromTheLanguageFileBesideTheProgram) {
    {
        CProgressDlg dlg;
        ASSERT_TRUE(dlg.Create(nullptr));
        // With no Strings.xml beside the program, the caption stays empty.
        EXPECT_EQ(dlg.m_strCaption, u""); // no language file: no caption
    }
    // The caption is read from the LOADING element under TRAYICON; the &amp; entity and the UTF-8
    // ellipsis have to decode to '&' and U+2026.
    ASSERT_TRUE(host.files->ReplaceContent(
        u"C:\\Program Files\\Orvane\\Strings.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><S><TRAYICON><LOADING>Writing &amp; "
        "checking\xE2\x80\xA6</LOADING></TRAYICON></S>"));
    CProgressDlg dlg;
    ASSERT_TRUE(dlg.Create(nullptr));
    EXPECT_EQ(dlg.m_strCaption, u"Writing & checking\u2026");
    dlg.m_ctlBar.SetPos(10);
    // Every bar paint carries the dialog's caption.
    EXPECT_EQ(host.graphics.barPaints.back().caption, dlg.m_strCaption);
}

TEST_F(ProgressWindowTest, MissingSkinStillShowsAPlainBarAndNothingLeaks) {
    // Fifty create-and-destroy rounds make any bitmap or window left behind by one round show up
    // in the counts below.
    for (int i = 0; i < 50; ++i) {
        CProgressDlg dlg;
        ASSERT_TRUE(dlg.Create(nullptr));
        EXPECT_EQ(host.windows.GeometryOf(dlg.GetSafeHwnd()).width, kFallbackSkinWidth);
        EXPECT_EQ(dlg.m_nHeight, kFallbackSkinHeight);
        // Without a mask the window gets no region and stays a plain rectangle. The bar still
        // paints a non-null fill at the fallback width.
        EXPECT_EQ(host.graphics.WindowRegion(dlg.GetSafeHwnd()), 0u); // rectangular
        dlg.m_ctlBar.SetPos(100);
        EXPECT_EQ(host.graphics.barPaints.back().fillWidth, kFallbackSkinWidth);
        EXPECT_NE(host.graphics.barPaints.back().fill, 0u);
    }
    EXPECT_EQ(host.graphics.LiveBitmaps(), 0u);
    EXPECT_EQ(host.windows.WindowCount(), 1u); // the owner stand-in only
}

TEST_F(ProgressWindowTest, DraggingTheBarFollowsThePointer) {
    CProgressDlg dlg;
    ASSERT_TRUE(dlg.Create(nullptr));
    WndHandle bar = dlg.m_ctlBar.GetSafeHwnd();
    // Packs a pointer position the way mouse messages carry it: y in the high 16 bits and x in the
    // low 16. x is masked so that negative offsets fit.
    auto point = [](int x, int y) { return static_cast<LParam>((y << 16) | (x & 0xFFFF)); };

    // Pressing the button captures the pointer for the bar. Moves with the button flag set then
    // update the position, using the same mapping as PositionFromPointer over 600 pixels: 300
    // gives 50.
    host.windows.SendMsg(bar, WM_LBUTTONDOWN, 1, point(10, 10));
    EXPECT_EQ(host.windows.Capture(), bar);
    host.windows.SendMsg(bar, WM_MOUSEMOVE, 1, point(300, 10));
    EXPECT_EQ(dlg.m_ctlBar.GetPos(), 50);
    // Releasing the button sets the final position, here 599 giving 99, and releases the capture.
    host.windows.SendMsg(bar, WM_LBUTTONUP, 0, point(599, 10));
    EXPECT_EQ(dlg.m_ctlBar.GetPos(), 99);
    EXPECT_EQ(host.windows.Capture(), kNoWindow);
    host.windows.SendMsg(bar, WM_MOUSEMOVE, 0, point(100, 10)); // no drag: no change
    EXPECT_EQ(dlg.m_ctlBar.GetPos(), 99);
    // A release without a prior press still sets the position, and -30 is clamped to 0.
    host.windows.SendMsg(bar, WM_LBUTTONUP, 0, point(-30, 10));
    EXPECT_EQ(dlg.m_ctlBar.GetPos(), 0);
}

} // namespace
} // namespace orv
