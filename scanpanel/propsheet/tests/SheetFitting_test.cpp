/*
 * Sheet fitting on the window model: a sheet at (100, 100) whose tab control holds a page set
 * in by (4, 23), and the four buttons below it; the wrapper starts at the page's corner.
 */
#include <gtest/gtest.h>

#include "platform/window/window_model.h"

#include "scanpanel/propsheet/SheetFitting.h"

namespace {

// Control ids of the four buttons laid out below the tab control, left to right; id 9 is the one
// SetUp leaves out when a case has withHelp false.
constexpr int kButtonIds[] = {1, 2, 12321, 9};

// Creates a visible child at (x, y) in the parent's client coordinates, passing the id through the
// HMENU argument as child windows take it, so GetDlgItem finds it later.
HWND child(HWND parent, const char16_t *className, int id, int x, int y, int w, int h)
{
    return CreateWindowExW(0, className, nullptr, WS_CHILD | WS_VISIBLE, x, y, w, h, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

// Screen rectangle of the window; the lookup is expected to succeed, and a zeroed rectangle comes
// back when it does not.
RECT rectOf(HWND window)
{
    RECT rect {};
    EXPECT_TRUE(GetWindowRect(window, &rect));
    return rect;
}

struct FitCase {
    const char *name;
    int wrapperW, wrapperH;
    bool withHelp;
    // dx and dy are also the amount every remaining button is expected to move.
    LONG dx, dy; /* expected growth of tab control and sheet */
};

class SheetFittingTest : public ::testing::TestWithParam<FitCase>
{
protected:
    void SetUp() override
    {
        // The sheet sits at screen (100, 100), 400 by 350. The test expects the tab control's
        // screen left to be 107, so children placed at client (7, 7) land at sheet origin plus (7,
        // 7).
        sheet_ = CreateWindowExW(0, WC_DIALOGW, u"Sheet", WS_POPUP | WS_VISIBLE, 100, 100, 400, 350,
                                 nullptr, nullptr, nullptr, nullptr);
        tab_ = child(sheet_, WC_TABCONTROLW, 0x3020, 7, 7, 386, 290);
        // The page is set in from the tab control by (4, 23): 11 = 7 + 4, 30 = 7 + 23.
        page_ = child(sheet_, WC_DIALOGW, 0, 11, 30, 378, 263);
        int x = 80;
        for (int id : kButtonIds) {
            if (id != 9 || GetParam().withHelp)
                child(sheet_, WC_BUTTONW, id, x, 310, 70, 24);
            // x advances even for a skipped help button, so the other buttons keep their places at
            // 80, 158, 236 and 314.
            x += 78;
        }
        // The wrapper starts at the page's corner with the case's size, as a child of the page.
        wrapper_ = child(page_, u"QWinWidget", 0, 0, 0, GetParam().wrapperW, GetParam().wrapperH);
    }
    void TearDown() override { DestroyWindow(sheet_); }

    HWND sheet_ = nullptr;
    HWND tab_ = nullptr;
    HWND page_ = nullptr;
    HWND wrapper_ = nullptr;
};

TEST_P(SheetFittingTest, GrowsTheSheetOnlyWhenThePageNeedsIt)
{
    const FitCase &c = GetParam();
    // Button rectangles before fitting; a missing help button leaves its entry zeroed, and the
    // later loop skips it.
    RECT buttonsBefore[4] {};
    for (int i = 0; i < 4; ++i)
        if (HWND button = GetDlgItem(sheet_, kButtonIds[i]))
            buttonsBefore[i] = rectOf(button);

    scanpanel::fitSheetToPage(page_, wrapper_);

    // The page is expected to end up wrapper width + 12 by wrapper height, with the wrapper 6 in
    // from its left and top.
    const RECT page = rectOf(page_);
    EXPECT_EQ(page.right - page.left, c.wrapperW + 12);
    EXPECT_EQ(page.bottom - page.top, c.wrapperH);
    const RECT wrapper = rectOf(wrapper_);
    EXPECT_EQ(wrapper.left - page.left, 6);
    EXPECT_EQ(wrapper.top - page.top, 6);

    // Worked case TooNarrow: 500 + 12 + 3 + 4 = 519 against 386, so the tab control and sheet grow
    // by 133. In ExactlyLargeEnough, 367 + 19 = 386 and 264 + 26 = 290, so nothing grows.
    const RECT tab = rectOf(tab_);
    EXPECT_EQ(tab.right - tab.left, 386 + c.dx);
    EXPECT_EQ(tab.bottom - tab.top, 290 + c.dy);
    EXPECT_EQ(tab.left, 107) << "the tab control does not move";
    const RECT sheet = rectOf(sheet_);
    EXPECT_EQ(sheet.left, 100);
    EXPECT_EQ(sheet.right - sheet.left, 400 + c.dx);
    EXPECT_EQ(sheet.bottom - sheet.top, 350 + c.dy);
    // Buttons keep their 70 by 24 size and shift by exactly the sheet's growth.
    for (int i = 0; i < 4; ++i) {
        const HWND button = GetDlgItem(sheet_, kButtonIds[i]);
        if (!button)
            continue;
        SCOPED_TRACE(kButtonIds[i]);
        const RECT now = rectOf(button);
        EXPECT_EQ(now.left, buttonsBefore[i].left + c.dx);
        EXPECT_EQ(now.top, buttonsBefore[i].top + c.dy);
        EXPECT_EQ(now.right - now.left, 70);
        EXPECT_EQ(now.bottom - now.top, 24);
    }

    // Window model counters: no window is left locked, the sheet takes exactly one update lock,
    // and it is redrawn once only when it grew.
    EXPECT_EQ(platform::window::lockedWindow(), nullptr);
    EXPECT_EQ(platform::window::windowCounters(sheet_).updateLocks, 1);
    const bool grew = c.dx != 0 || c.dy != 0;
    EXPECT_EQ(platform::window::windowCounters(sheet_).redraws, grew ? 1 : 0);
    EXPECT_TRUE(IsWindowVisible(page_));
    EXPECT_TRUE(IsWindowVisible(wrapper_));
}

/* Room needed: wrapper width + 12 + frame 3 + set-in 4, wrapper height + frame 3 + set-in 23,
 * against the tab control's 386 by 290. */
INSTANTIATE_TEST_SUITE_P(
    Cases, SheetFittingTest,
    ::testing::Values(FitCase {"LargeEnough", 300, 200, true, 0, 0},
                      FitCase {"ExactlyLargeEnough", 367, 264, true, 0, 0},
                      FitCase {"SetInPageNeedsItsOffset", 374, 200, true, 7, 0},
                      FitCase {"TooNarrow", 500, 200, true, 133, 0},
                      FitCase {"TooShort", 300, 280, true, 0, 16},
                      FitCase {"TooSmall", 500, 300, true, 133, 36},
                      FitCase {"NoHelpButton", 500, 300, false, 133, 36}),
    [](const ::testing::TestParamInfo<FitCase> &fit) { return std::string(fit.param.name); });

} // namespace
