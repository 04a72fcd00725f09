/*
 * The window model: coordinates, positioning, children, the tab-control message, the update
 * lock and the title.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/window/window_model.h"

using platform::window::lockedWindow;
using platform::window::windowCounters;

namespace {

constexpr int kOkId = 1;

// The control id travels as the HMENU value, and CreateWindowExW reads it back only for WS_CHILD
// windows.
HMENU controlId(int id)
{
    return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id));
}

HWND makeChild(HWND parent, const char16_t *className, int id, int x, int y, int w, int h)
{
    return CreateWindowExW(0, className, nullptr, WS_CHILD | WS_VISIBLE, x, y, w, h, parent,
                           controlId(id), nullptr, nullptr);
}

RECT rectOf(HWND window)
{
    RECT rect {};
    // An EXPECT is used because an ASSERT cannot return from a function that returns a value; a
    // failed call leaves the zero rectangle.
    EXPECT_TRUE(GetWindowRect(window, &rect));
    return rect;
}

void expectRect(HWND window, RECT expected)
{
    const RECT rect = rectOf(window);
    EXPECT_EQ(rect.left, expected.left);
    EXPECT_EQ(rect.top, expected.top);
    EXPECT_EQ(rect.right, expected.right);
    EXPECT_EQ(rect.bottom, expected.bottom);
}

/* A top-level sheet at (100, 50) with a page inside its tab control. */
class WindowModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sheet has no WS_VISIBLE, so it starts hidden, and with it everything inside.
        sheet_ = CreateWindowExW(0, WC_DIALOGW, u"Sheet", WS_POPUP, 100, 50, 400, 300, nullptr,
                                 nullptr, nullptr, nullptr);
        tab_ = makeChild(sheet_, WC_TABCONTROLW, 0x3020, 10, 10, 380, 240);
        page_ = makeChild(tab_, WC_DIALOGW, 0, 4, 20, 372, 216);
    }
    // Destroying the sheet also ends the tab, the page and any child a test adds.
    void TearDown() override { DestroyWindow(sheet_); }

    HWND sheet_ = nullptr;
    HWND tab_ = nullptr;
    HWND page_ = nullptr;
};

TEST_F(WindowModelTest, ChildrenAreInTheirParentsClientAreaAndMoveWithIt)
{
    expectRect(page_, {114, 80, 486, 296});
    // The sheet moves to the origin and keeps its size; the page follows, with left 0 + 10 + 4 =
    // 14 and top 0 + 10 + 20 = 30.
    ASSERT_TRUE(SetWindowPos(sheet_, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    expectRect(sheet_, {0, 0, 400, 300});
    expectRect(page_, {14, 30, 386, 246});

    POINT point {20, 40};
    // The tab's client origin is now (10, 10) on the screen, so (20, 40) becomes (10, 30).
    ASSERT_TRUE(ScreenToClient(tab_, &point));
    EXPECT_EQ(point.x, 10);
    EXPECT_EQ(point.y, 30);
    EXPECT_EQ(GetParent(page_), tab_);
    EXPECT_EQ(GetParent(sheet_), nullptr);
}

TEST_F(WindowModelTest, SetWindowPosKeepsWhatItsFlagsKeep)
{
    const struct {
        const char *name;
        UINT flags;
        RECT expected; /* the page, in screen coordinates */
    } cases[] = {
        {"move and size", SWP_NOZORDER, {131, 82, 181, 142}},
        {"size only", SWP_NOMOVE | SWP_NOZORDER, {114, 80, 164, 140}},
        {"move only", SWP_NOSIZE | SWP_NOZORDER, {131, 82, 503, 298}},
        {"neither", SWP_NOSIZE | SWP_NOMOVE, {114, 80, 486, 296}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The page is put back first so that each case starts from the same place. Moving to (21,
        // 22) gives 100 + 10 + 21 = 131 and 50 + 10 + 22 = 82. A move keeps the old 372 by 216
        // size, giving right 503 and bottom 298, and a resize alone keeps 114, 80.
        ASSERT_TRUE(SetWindowPos(page_, nullptr, 4, 20, 372, 216, SWP_NOZORDER));
        ASSERT_TRUE(SetWindowPos(page_, nullptr, 21, 22, 50, 60, c.flags));
        expectRect(page_, c.expected);
    }
}

TEST_F(WindowModelTest, VisibilityFollowsStyleAndShowFlagAndTheParents)
{
    EXPECT_FALSE(IsWindowVisible(page_)) << "the sheet was made hidden";
    ASSERT_TRUE(SetWindowPos(sheet_, nullptr, 0, 0, 0, 0,
                             SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW));
    EXPECT_TRUE(IsWindowVisible(page_));
    // Hiding only the tab hides the page, even though the page's own flag is still set.
    ASSERT_TRUE(SetWindowPos(tab_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW));
    EXPECT_FALSE(IsWindowVisible(page_));
}

TEST_F(WindowModelTest, TabControlMessageAndControlIds)
{
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(sheet_, PSM_GETTABCONTROL, 0, 0)), tab_);
    EXPECT_EQ(SendMessageW(page_, PSM_GETTABCONTROL, 0, 0), 0) << "no tab control inside";
    EXPECT_EQ(SendMessageW(sheet_, PSM_GETTABCONTROL + 1, 0, 0), 0);

    const HWND ok = makeChild(sheet_, WC_BUTTONW, kOkId, 200, 260, 60, 24);
    EXPECT_EQ(GetDlgItem(sheet_, kOkId), ok);
    EXPECT_EQ(GetDlgItem(sheet_, 12321), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));
    // The tab has id 0x3020. The page has id 0, but GetDlgItem searches only the sheet's direct
    // children.
    EXPECT_EQ(GetDlgItem(sheet_, 0), nullptr) << "the page is a grandchild, not an item";
}

TEST_F(WindowModelTest, DestroyingAWindowEndsItsChildrenAndItsLock)
{
    // Destroying the tab also destroys the locked page, and that must clear the lock.
    ASSERT_TRUE(LockWindowUpdate(page_));
    ASSERT_TRUE(DestroyWindow(tab_));
    EXPECT_FALSE(IsWindow(tab_));
    EXPECT_FALSE(IsWindow(page_));
    EXPECT_TRUE(IsWindow(sheet_));
    EXPECT_EQ(lockedWindow(), nullptr);
    EXPECT_EQ(SendMessageW(sheet_, PSM_GETTABCONTROL, 0, 0), 0);

    RECT rect {};
    EXPECT_FALSE(GetWindowRect(page_, &rect));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    const HWND next = makeChild(sheet_, WC_TABCONTROLW, 0, 0, 0, 1, 1);
    EXPECT_NE(next, tab_) << "handles are not reused";
    EXPECT_NE(next, page_);
}

TEST_F(WindowModelTest, OneWindowAtATimeIsLockedForUpdates)
{
    ASSERT_TRUE(LockWindowUpdate(sheet_));
    // This fails while the sheet holds the lock and is not counted, so the page's single lock
    // comes from the second call.
    EXPECT_FALSE(LockWindowUpdate(page_));
    EXPECT_EQ(lockedWindow(), sheet_);
    ASSERT_TRUE(LockWindowUpdate(nullptr));
    EXPECT_TRUE(LockWindowUpdate(page_));
    ASSERT_TRUE(LockWindowUpdate(nullptr));
    // RDW_ALLCHILDREN is not looked at, so only the sheet's redraw count changes.
    ASSERT_TRUE(RedrawWindow(sheet_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN));

    EXPECT_EQ(windowCounters(sheet_).updateLocks, 1);
    EXPECT_EQ(windowCounters(sheet_).redraws, 1);
    EXPECT_EQ(windowCounters(page_).updateLocks, 1);
    EXPECT_EQ(windowCounters(page_).redraws, 0);
}

TEST_F(WindowModelTest, TitleIsCutToTheBuffer)
{
    ASSERT_TRUE(SetWindowTextW(sheet_, u"Orbit #2 Properties"));
    char16_t whole[64];
    EXPECT_EQ(GetWindowTextW(sheet_, whole, 64), 19);
    EXPECT_EQ(std::u16string(whole), u"Orbit #2 Properties");
    char16_t cut[6];
    // Six slots hold five characters and the terminating zero; the result counts the characters
    // without the zero.
    EXPECT_EQ(GetWindowTextW(sheet_, cut, 6), 5);
    EXPECT_EQ(std::u16string(cut), u"Orbit");
}

TEST(WindowModel, CreationChecksTheParent)
{
    EXPECT_EQ(makeChild(nullptr, WC_BUTTONW, 1, 0, 0, 1, 1), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
    // 0x4 can never name a window, because handles start at 0x10010.
    EXPECT_EQ(makeChild(reinterpret_cast<HWND>(0x4), WC_BUTTONW, 1, 0, 0, 1, 1), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

} // namespace
