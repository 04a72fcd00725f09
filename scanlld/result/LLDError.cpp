/*
 * The driver's own code table with its texts.
 */
#include "scanlld/result/LLDError.h"

#include "scanlld/result/SorrelErrorCode.h"

namespace {

// The text is a u"" literal, so WCHAR must be a 16-bit character type that such literals convert
// to.
struct CodeText {
    DWORD code;
    const WCHAR *text;
};

// The two engine codes for jam and ADF cable sit beside the driver's 0x8000 to 0x800C range.
// Lookup is linear, so order does not matter, but a repeated code would be hidden behind its first
// entry.
constexpr CodeText kDriverTexts[] = {
    {SR_ERR_PAPER_JAM, u"An item is jammed in the scanner."},
    {SR_ERR_ADF_CABLE, u"The ADF cable is not securely plugged into the base of the scanner."},
    {LLD_ERR_CANNOT_CONNECT, u"Cannot connect to the scanner."},
    {LLD_ERR_TIMEOUT, u"The scanner did not respond within a specified time period."},
    {LLD_ERR_UNEXPECTED, u"The LLD has stopped responding or an unexpected error has occurred."},
    {LLD_ERR_INVALID_HANDLE, u"An invalid device handle has been passed to the LLD."},
    {LLD_ERR_INVALID_XML, u"An invalid XML string has been passed to the LLD."},
    {LLD_ERR_INVALID_PARAMETER, u"An LLD function has received an invalid parameter."},
    {LLD_ERR_INVALID_XML_VALUE, u"An XML string has an invalid value."},
    {LLD_ERR_WRONG_SEQUENCE, u"Wrong command sequence"},
    {LLD_ERR_IN_USE, u"The scanner is in use by another application."},
    {LLD_ERR_OUT_OF_MEMORY, u"The LLD cannot allocate enough memory to complete the operation."},
    {LLD_ERR_NOT_IMPLEMENTED, u"The requested function is not implemented in the LLD."},
    {LLD_ERR_LAMP_WARMING, u"The scanner lamp is warming up."},
    {LLD_ERR_VALUE_ADJUSTED,
     u"The LLD accepted the settings but at least one value was adjusted to an allowed value."},
};

} // namespace

// Returns the text of the first entry with an equal code. Any other code, such as 0 or
// LLD_ERR_END_OF_JOB (69), gets null, which callers must check before use.
const WCHAR *GetLLDErrorText(DWORD code)
{
    for (const CodeText &entry : kDriverTexts) {
        if (entry.code == code)
            return entry.text;
    }
    return nullptr;
}
