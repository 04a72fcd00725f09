/*
 * Codes 14 and 15: a client's open and close of the device.
 *
 * Decisions: a repeated open of an open object answers S_OK and keeps its handle, so no
 * driver handle is lost.
 */
#include <cstdint>

#include "interfaces/lld/LLDControlCodes.h"

#include "scanhal/scanner/CZBRHALScannerBase.h"
#include "scanhal/scanner/HALReadingMark.h"
#include "scanhal/scanner/ZBRHALResults.h"

// Answers E_FAIL without a driver, and ZBRHAL_RC_BUSY while the reading mark is set, as ReadBlocks
// sets it for its client at the start of a read.
HRESULT CZBRHALScannerBase::ControlOpen()
{
    if (!HasDriver())
        return E_FAIL;
    if (HALReadingMark::IsSet())
        return ZBRHAL_RC_BUSY;
    if (m_bScannerOpened)
        return S_OK;

    LOG_INFO(u"Attempting to connect to scanner: %s", m_strSymbolicName.c_str());
    platform::UniqueBstr name(SysAllocString(m_strSymbolicName.c_str()));
    // The driver hands back its handle as a 64-bit value; size tells it that the buffer holds 8
    // bytes, and the value becomes the device pointer through uintptr_t.
    ULONGLONG handle = 0;
    SIZE_T size = sizeof handle;
    std::u16string strError;
    m_bScannerOpened
        = CallLLD(nullptr, LLD_CC_OPEN, name.get(), nullptr, nullptr, 0, &handle, &size, &strError);
    if (m_bScannerOpened) {
        m_pvDevHandle = reinterpret_cast<PVOID>(static_cast<uintptr_t>(handle));
        return S_OK;
    }
    LOG_ERROR(u"Failed connecting to scanner: %s", m_strSymbolicName.c_str());
    // Only the driver's in-use code becomes busy; any other error, or an error text with no
    // readable code (0 is the fallback), answers E_FAIL.
    return ResultErrorCode(strError, 0) == ZBRHAL_LLD_ERROR_IN_USE ? ZBRHAL_RC_BUSY : E_FAIL;
}

// Unlocks before closing, since the unlock needs the still-open handle; the whole sequence runs
// under m_cs. A failed unlock is only logged, while a failed close answers E_FAIL, and the handle
// is dropped either way.
HRESULT CZBRHALScannerBase::Disconnect()
{
    HRESULT hr = S_OK;
    std::lock_guard<std::recursive_mutex> lock(m_cs);
    if (m_bLocked) {
        m_bLocked = FALSE;
        // Clearing the mark for this client's PID stops ControlOpen from answering busy.
        HALReadingMark::ClearFor(m_lPID);
        LOG_INFO(u"Attempting to close the scanner: %s", m_strSymbolicName.c_str());
        if (!CallLLD(m_pvDevHandle, LLD_CC_UNLOCK_SCANNER, nullptr, nullptr, nullptr, 0, nullptr,
                     nullptr, nullptr))
            LOG_ERROR(u"Failed to unlock scanner");
    }
    if (m_bScannerOpened) {
        m_bScannerOpened = FALSE;
        LOG_INFO(u"Attempting to close the scanner: %s", m_strSymbolicName.c_str());
        if (!CallLLD(m_pvDevHandle, LLD_CC_CLOSE, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                     nullptr)) {
            hr = E_FAIL;
            LOG_ERROR(u"Failed to disconnect scanner");
        }
        m_pvDevHandle = nullptr;
    }
    return hr;
}
