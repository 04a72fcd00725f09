/*
 * The driver's codes beside the engine layer's, and the result document.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/base/winerror.h"

#include "scanlld/lld/CZBRBaseLLD.h"
#include "scanlld/lld/tests/LLDTestSupport.h"
#include "scanlld/result/LLDError.h"
#include "scanlld/sorrel/SorrelErrors.h"

namespace {

TEST(LLDError, CodesKeepTheirNumbersAndShareTheEngineLayersSpace)
{
    // LLDError(-1) > 0 holds only for an unsigned type, so together with the size check this pins
    // the codes to 32-bit unsigned.
    static_assert(sizeof(LLDError) == 4 && LLDError(-1) > 0, "unsigned 32-bit codes");
    // The driver's codes occupy small numbers and a block starting at 0x8000; these values are
    // fixed.
    EXPECT_EQ(LLD_ERR_END_OF_JOB, 69u);
    EXPECT_EQ(LLD_ERR_BUFFER_TOO_SMALL, 77u);
    EXPECT_EQ(LLD_ERR_CANNOT_CONNECT, 0x8000u);
    EXPECT_EQ(LLD_ERR_VALUE_ADJUSTED, 0x800Cu);
    /* The engine layer answers the driver's codes for transport failures. */
    EXPECT_EQ(ClassifyDeviceError(WAIT_TIMEOUT, true), static_cast<int>(LLD_ERR_TIMEOUT));
}

/* The engine class answers the engine's texts for codes outside the driver's table. */
class EngineLLD : public lldtest::TestLLD
{
public:
    // Only the text lookup is replaced; GetLastError builds the same document around whatever this
    // returns.
    std::u16string GetLastErrorString(DWORD dwErrorCode) override
    {
        return GetSorrelErrorString(static_cast<int>(dwErrorCode));
    }
};

struct DocumentCase {
    DWORD code;
    const WCHAR *baseDocument;
    const WCHAR *engineDocument;
};

// Code 2 has a text in both tables, 10 only in the engine's, 0 reads "OK" only from the engine,
// and 69 and 77 are in neither. The number is written in decimal, so 0x8001 appears as 32769.
const DocumentCase kDocuments[] = {
    {0, u"<Result><ErrorCode>0</ErrorCode><Description>Unknown Error Code</Description></Result>",
     u"<Result><ErrorCode>0</ErrorCode><Description>OK</Description></Result>"},
    {2,
     u"<Result><ErrorCode>2</ErrorCode><Description>An item is jammed in the scanner."
     u"</Description></Result>",
     u"<Result><ErrorCode>2</ErrorCode><Description>An item is jammed in the scanner."
     u"</Description></Result>"},
    {10, u"<Result><ErrorCode>10</ErrorCode><Description>Unknown Error Code</Description></Result>",
     u"<Result><ErrorCode>10</ErrorCode><Description>Multiple pages were fed through the ADF "
     u"at one time.</Description></Result>"},
    {69, u"<Result><ErrorCode>69</ErrorCode><Description>Unknown Error Code</Description></Result>",
     u"<Result><ErrorCode>69</ErrorCode><Description>Unknown Error Code</Description></Result>"},
    {77, u"<Result><ErrorCode>77</ErrorCode><Description>Unknown Error Code</Description></Result>",
     u"<Result><ErrorCode>77</ErrorCode><Description>Unknown Error Code</Description></Result>"},
    /* The driver's own texts win over the engine's for its codes. */
    {0x8001,
     u"<Result><ErrorCode>32769</ErrorCode><Description>The scanner did not respond within a "
     u"specified time period.</Description></Result>",
     u"<Result><ErrorCode>32769</ErrorCode><Description>The scanner did not respond within a "
     u"specified time period.</Description></Result>"},
    {0x8007,
     u"<Result><ErrorCode>32775</ErrorCode><Description>Wrong command sequence</Description>"
     u"</Result>",
     u"<Result><ErrorCode>32775</ErrorCode><Description>Wrong command sequence</Description>"
     u"</Result>"},
    /* "%d" of the code. */
    {0xFFFFFFFF,
     u"<Result><ErrorCode>-1</ErrorCode><Description>Unknown Error Code</Description></Result>",
     u"<Result><ErrorCode>-1</ErrorCode><Description>Unknown Error Code</Description></Result>"},
};

// Each code goes through both objects, so the two expected documents differ only where the text
// lookups differ.
TEST(ResultDocument, IsBuiltFromTheCodeAndTheObjectsText)
{
    lldtest::TestLLD base;
    EngineLLD engine;
    for (const DocumentCase &c : kDocuments) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(base.GetLastError(c.code), c.baseDocument);
        EXPECT_EQ(engine.GetLastError(c.code), c.engineDocument);
    }
}

// The description is inserted verbatim, so a text holding markup characters yields a document that
// an XML parser may reject.
TEST(ResultDocument, TextIsNotEscaped)
{
    class MarkupLLD : public lldtest::TestLLD
    {
    public:
        std::u16string GetLastErrorString(DWORD) override { return u"a < b & c"; }
    } markup;
    EXPECT_EQ(markup.GetLastError(5),
              u"<Result><ErrorCode>5</ErrorCode><Description>a < b & c</Description></Result>");
}

} // namespace
