/*
 * The codes about the client itself: its process and console session (35), its take-over of
 * the buttons (33, 34) and the help extraction (36).
 *
 * Decisions:
 * - A process id a client claims must be its own (the caller's peer), else E_ACCESSDENIED:
 *   the sweep and the button arbitration act on these ids.
 * - The Src and Dst paths of code 36 must lie inside the model's folders; others are
 *   refused and the utilities library is not called.
 */
#include "scanhal/scanner/CZBRHALScanner.h"

#include <filesystem>

#include "platform/module/library.h"
#include "platform/session/wtsapi32.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

#include "foundation/util/MakerFolders.h"
#include "foundation/xmlstore/MSXML6StoreSTL.h"

#include "scanhal/scanner/CZBRHALScannerBase.h"
#include "scanhal/scanner/HALCaller.h"
#include "scanhal/scanner/HALVariant.h"
#include "scanhal/scanner/IHALScannerParent.h"

namespace {

typedef BOOL (*ExtractHELPProc)(LPCWSTR pszSrc, LPCWSTR pszDst);

/* The path, resolved as far as it exists, lies inside the folder. */
bool IsInside(const std::filesystem::path &path, const std::u16string &strFolder)
{
    std::error_code error;
    const std::filesystem::path folder
        = std::filesystem::weakly_canonical(platform::world::fromWindowsPath(strFolder), error);
    if (error)
        return false;
    const std::filesystem::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

bool IsInModelFolders(const std::u16string &strPath)
{
    const std::filesystem::path raw = platform::world::fromWindowsPath(strPath);
    if (!raw.is_absolute())
        return false;
    std::error_code error;
    const std::filesystem::path path = std::filesystem::weakly_canonical(raw, error);
    if (error)
        return false;
    std::u16string strFolder;
    return (GetProgramFilesX86Folder(ZBRHAL_MODEL_CODE, strFolder) && IsInside(path, strFolder))
        || (GetProgramFilesFolder(ZBRHAL_MODEL_CODE, strFolder) && IsInside(path, strFolder));
}

} // namespace

HRESULT CZBRHALScannerBase::ClaimedProcessId(const WCHAR *pszCode, VARIANT *pvBufIn, LONG *plPID)
{
    if (!IsDword(pvBufIn)) {
        LOG_ERROR(u"%s Failed: incorrect type for Process Id", pszCode);
        return E_FAIL;
    }
    *plPID = static_cast<LONG>(pvBufIn->ulVal);
    return HALCaller::IsCallerProcess(*plPID) ? S_OK : E_ACCESSDENIED;
}

HRESULT CZBRHALScannerBase::ControlSetProcessId(VARIANT *pvBufIn)
{
    LONG lPID = 0;
    const HRESULT hr = ClaimedProcessId(u"ZBRHAL_CC_SET_PROCESS_ID", pvBufIn, &lPID);
    if (FAILED(hr))
        return hr;
    m_lPID = lPID;
    m_dwConsoleSession = WTSGetActiveConsoleSessionId();
    return S_OK;
}

HRESULT CZBRHALScannerBase::ControlDisableButtonThread(VARIANT *pvBufIn)
{
    LONG lPID = 0;
    const HRESULT hr = ClaimedProcessId(u"ZBRHAL_CC_DISABLE_BUTTON_THREAD", pvBufIn, &lPID);
    if (FAILED(hr))
        return hr;
    if (CZBRHALScanner *pScanner = dynamic_cast<CZBRHALScanner *>(this); pScanner && m_pParent)
        m_pParent->DisableButtonPolling(pScanner, lPID);
    return S_OK;
}

HRESULT CZBRHALScannerBase::ControlEnableButtonThread()
{
    if (CZBRHALScanner *pScanner = dynamic_cast<CZBRHALScanner *>(this); pScanner && m_pParent)
        m_pParent->EnableButtonPolling(pScanner);
    return S_OK;
}

void CZBRHALScannerBase::ControlExtractHelp(BSTR strXMLIn)
{
    std::u16string strSrc;
    std::u16string strDst;
    if (!LoadXml(*m_pResultXml, strXMLIn) || !m_pResultXml->GetTextAt(u"/Parameters/Src", strSrc)
        || !m_pResultXml->GetTextAt(u"/Parameters/Dst", strDst))
        return;
    if (!IsInModelFolders(strSrc) || !IsInModelFolders(strDst)) {
        LOG_ERROR(u"ZBRHAL_CC_EXTRACT_HELP Failed: path outside the model's folders");
        return;
    }
    std::u16string strUtils;
    if (!GetCommonFilesFolder(strUtils))
        return;
    strUtils += u"ZBRUtils.dll";
    HMODULE hUtils = LoadLibraryW(strUtils.c_str());
    if (!hUtils)
        return;
    if (auto pfnExtract = reinterpret_cast<ExtractHELPProc>(GetProcAddress(hUtils, "ExtractHELP")))
        pfnExtract(strSrc.c_str(), strDst.c_str());
    FreeLibrary(hUtils);
}
