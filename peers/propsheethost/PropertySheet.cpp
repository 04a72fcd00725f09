/*
 * The sheet's layout: a small window, so that the pages' fitting has to grow it.
 */
#include "peers/propsheethost/PropertySheet.h"

#include <iterator>

namespace propsheethost {

namespace {

constexpr int kSheetWidth = 360;
constexpr int kSheetHeight = 320;
constexpr int kMargin = 7;
constexpr int kTabHeader = 23;
constexpr int kTabHeight = 260;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 6;
/* From right to left. */
constexpr int kButtonIds[] = {9, 12321, 2, 1};
// Paired with kButtonIds by index: Help 9, &Apply 12321, Cancel 2, OK 1.
constexpr const char16_t *kButtonTexts[] = {u"Help", u"&Apply", u"Cancel", u"OK"};

// The id goes through the menu parameter, which is how child windows take it.
HWND child(HWND parent, const char16_t *className, const char16_t *text, int id, int x, int y,
           int width, int height)
{
    return CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE, x, y, width, height, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

} // namespace

PropertySheet::PropertySheet(int pageCount)
    : sheet_(CreateWindowExW(0, WC_DIALOGW, u"Properties", WS_POPUP | WS_VISIBLE, 200, 120,
                             kSheetWidth, kSheetHeight, nullptr, nullptr, nullptr, nullptr))
{
    const int tabWidth = kSheetWidth - 2 * kMargin;
    child(sheet_, WC_TABCONTROLW, nullptr, 0x3020, kMargin, kMargin, tabWidth, kTabHeight);
    // Each page sits 4 pixels inside the tab's sides and below its 23-pixel header. With these
    // constants that is (11, 30), 338 by 233.
    for (int i = 0; i < pageCount; ++i)
        pages_.push_back(child(sheet_, WC_DIALOGW, nullptr, 0, kMargin + 4, kMargin + kTabHeader,
                               tabWidth - 8, kTabHeight - kTabHeader - 4));
    // Help goes first at x 278, y 273, and each later button sits 81 further left: 197, 116, then
    // OK at 35.
    int x = kSheetWidth - kMargin - kButtonWidth;
    const int y = kMargin + kTabHeight + kButtonGap;
    for (size_t i = 0; i < std::size(kButtonIds); ++i) {
        child(sheet_, WC_BUTTONW, kButtonTexts[i], kButtonIds[i], x, y, kButtonWidth,
              kButtonHeight);
        x -= kButtonWidth + kButtonGap;
    }
}

PropertySheet::~PropertySheet()
{
    // The tab control, the pages and the buttons are all children of the sheet, so they go with
    // it.
    DestroyWindow(sheet_);
}

} // namespace propsheethost
