/*
 * Helpers of the driver operations for the generic arguments of a control code.
 */
#include "scanlld/driver/DriverArguments.h"

#include <cstring>

#include "scanlld/result/LLDError.h"

bool ReadControlU32(PVOID pIn, SIZE_T stSizeIn, DWORD &value)
{
    if (!pIn || stSizeIn < sizeof(DWORD))
        return false;
    std::memcpy(&value, pIn, sizeof(DWORD));
    return true;
}

DWORD StoreBstr(const std::u16string &text, BSTR *pstrOut)
{
    BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!copy)
        return LLD_ERR_OUT_OF_MEMORY;
    *pstrOut = copy;
    return 0;
}
