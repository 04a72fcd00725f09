/*
 * The driver's own code table.
 */
#include <string>

#include <gtest/gtest.h>

#include "scanlld/result/LLDError.h"

namespace {

// One probe of GetLLDErrorText: the code passed in and the text it must return. A null text means
// the call must return null.
struct CodeCase {
    DWORD code;
    const WCHAR *text; /* null: no text of the driver's own */
};

// The rows with text cover every code the driver's table holds. The null rows probe success, other
// codes, both neighbours of the 0x8000 block and the largest 32-bit value.
const CodeCase kDriverTable[] = {
    {2, u"An item is jammed in the scanner."},
    {75, u"The ADF cable is not securely plugged into the base of the scanner."},
    {0x8000, u"Cannot connect to the scanner."},
    {0x8001, u"The scanner did not respond within a specified time period."},
    {0x8002, u"The LLD has stopped responding or an unexpected error has occurred."},
    {0x8003, u"An invalid device handle has been passed to the LLD."},
    {0x8004, u"An invalid XML string has been passed to the LLD."},
    {0x8005, u"An LLD function has received an invalid parameter."},
    {0x8006, u"An XML string has an invalid value."},
    {0x8007, u"Wrong command sequence"},
    {0x8008, u"The scanner is in use by another application."},
    {0x8009, u"The LLD cannot allocate enough memory to complete the operation."},
    {0x800A, u"The requested function is not implemented in the LLD."},
    {0x800B, u"The scanner lamp is warming up."},
    {0x800C,
     u"The LLD accepted the settings but at least one value was adjusted to an allowed value."},
    /* Outside the table: success, other engine codes, the read path's codes, neighbours. */
    {0, nullptr},
    {1, nullptr},
    {8, nullptr},
    {69, nullptr},
    {77, nullptr},
    {0x7FFF, nullptr},
    {0x800D, nullptr},
    {0xFFFFFFFF, nullptr},
};

TEST(LLDError, DriverTableHoldsExactlyItsCodesWithTheirTexts)
{
    for (const CodeCase &c : kDriverTable) {
        // Tags any failure with the code under test, since all rows run inside one test.
        SCOPED_TRACE(c.code);
        const WCHAR *text = GetLLDErrorText(c.code);
        if (!c.text) {
            EXPECT_EQ(text, nullptr);
            continue;
        }
        // ASSERT ends this row before a u16string can be built from a null pointer.
        ASSERT_NE(text, nullptr);
        // Compared by content, so the returned pointer need not be the literal in this table.
        EXPECT_EQ(std::u16string(text), c.text);
    }
}

} // namespace
