// Timing of the skinned window's two costly steps on the real Windows
// backends: building the outline region of a large mask, and one repaint of
// the bar. Prints the median of several runs.
#include "backends/win32/win32_platform.h"
#include "framework/app.h"
#include "platform/platform.h"
#include "skin/progress_dlg.h"
#include "skin/region.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Takes its own copy, so the caller's samples stay unsorted, and returns the element at size / 2.
// That is the exact middle for the 9 and 101 samples used here, and the vector must not be empty.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A 1920 x 1080 mask whose rows hold 18 or 19 dark runs: 20,000 in all.
HBITMAP MakeMask() {
    const int width = 1920, height = 1080;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the section top-down, so row y starts at pixels[y * width].
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP mask = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* pixels = static_cast<std::uint32_t*>(bits);
    // Every pixel starts white, and only the runs below are written dark.
    std::fill(pixels, pixels + width * height, 0x00FFFFFF);
    int runs = 0;
    for (int y = 0; y < height; ++y) {
        // Spreads the runs still owed over the rows left: row 0 gets 20000 / 1080 = 18, later rows
        // get 19 as the remainder builds up, and the last row takes whatever is left, so the total
        // is exactly 20,000.
        int perRow = (20000 - runs) / (height - y);
        for (int r = 0; r < perRow; ++r) {
            // Each run starts at a multiple of width / perRow and covers half of that step: with
            // 18 runs the step is 106 pixels and a run is 53, so runs never touch.
            int x0 = r * (width / perRow);
            for (int x = x0; x < x0 + width / perRow / 2; ++x)
                pixels[y * width + x] = 0x00203040;
        }
        runs += perRow;
    }
    return mask;
}

} // namespace

int main() {
    orv::win32::InstallWin32Platform();

    HBITMAP mask = MakeMask();
    std::vector<double> regionMs;
    for (int i = 0; i < 9; ++i) {
        auto start = Clock::now();
        // Only the creation of the region is timed; it is deleted after the sample is taken.
        orv::RegionHandle region = orv::RegionFromMask(reinterpret_cast<orv::BitmapHandle>(mask));
        regionMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        orv::Graphics().DeleteRegion(region);
    }
    std::vector<double> copyMs;
    for (int i = 0; i < 9; ++i) {
        auto start = Clock::now();
        // The callback does nothing, so this times only the pass of ScanPixels32 over the mask.
        orv::Graphics().ScanPixels32(reinterpret_cast<orv::BitmapHandle>(mask),
                                     [](const std::uint8_t*, int, int, int) {});
        copyMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf("  of which the 32-bit copy of the mask: %.2f ms\n", Median(copyMs));
    DeleteObject(mask);
    std::printf("RegionFromMask 1920x1080, 20000 runs: %.2f ms (median of 9; target < 20 ms)\n",
                Median(regionMs));

    orv::CProgressDlg dlg;
    if (!dlg.Create(nullptr)) {
        std::printf("progress window could not be created\n");
        return 1;
    }
    dlg.ShowWindow(SW_SHOW);
    std::vector<double> paintMs;
    for (int i = 0; i < 101; ++i) {
        auto start = Clock::now();
        // Positions 0 to 100 are each set once, so every call carries a new value.
        dlg.m_ctlBar.SetPos(i);
        paintMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf("bar repaint 600x180: %.3f ms (median of 101; target < 2 ms)\n", Median(paintMs));
    return 0;
}
