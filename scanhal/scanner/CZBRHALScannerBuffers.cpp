/*
 * The shared-memory codes: the raster-block container of codes 16 and 17, and the client's
 * own file mappings of codes 20 and 21.
 *
 * Decisions:
 * - Code 16 refuses a MemSize or BlockSize of 0 or below, or a BlockSize above MemSize,
 *   with E_INVALIDARG, and allocates at most ZBRHAL_MAX_RASTER_MEMORY bytes; the buffer
 *   starts zeroed.
 * - A mapping named by code 20 must belong to the calling client's user: the HAL writes
 *   scanner data into it, and must not into another user's memory (E_ACCESSDENIED).
 * - The buffer object a read writes a registered mapping through is kept with the mapping's
 *   handle: a fresh view per read costs a page fault for every page the read fills. As the
 *   handle keeps the mapping, its name cannot come to mean another one meanwhile.
 */
#include <algorithm>

#include "platform/base/lasterror.h"
#include "platform/com/objbase.h"
#include "platform/memory/memoryapi.h"
#include "platform/oleaut/comptr.h"
#include "platform/text/wformat.h"

#include "interfaces/imaging/IRasterBlocks.h"
#include "interfaces/imaging/IVBuffer.h"

#include "foundation/xmlstore/MSXML6StoreSTL.h"

#include "scanhal/scanner/CZBRHALScannerBase.h"
#include "scanhal/scanner/HALCaller.h"
#include "scanhal/scanner/HALText.h"
#include "scanhal/scanner/InprocClass.h"

namespace {

/* The mapping belongs to the calling client's user. */
bool IsCallersMapping(HANDLE hMapping)
{
    uid_t owner = 0;
    return GetFileMappingOwnerUid(hMapping, &owner) && owner == HALCaller::UserId();
}

/* A new buffer object from the class object kept in factory, opened on the mapping of that
 * name unless name is null. */
HRESULT NewVBuffer(platform::ComPtr<IClassFactory> &factory, BSTR name,
                   platform::ComPtr<IVBuffer> &buffer)
{
    HRESULT hr = CreateFromClass(CLSID_VBuffer, factory, buffer);
    if (SUCCEEDED(hr) && name)
        hr = buffer->SetName(name);
    return hr;
}

HRESULT LastErrorAsHResult(HRESULT hrNone)
{
    const DWORD dwError = GetLastError();
    return dwError ? HRESULT_FROM_WIN32(dwError) : hrNone;
}

} // namespace

void CZBRHALScannerBase::ReleaseRasterBlocks()
{
    m_pRasterBlocks.Release();
}

HRESULT CZBRHALScannerBase::ControlAllocateRasterBlocks(BSTR strXMLIn, BSTR *strXMLOut)
{
    ReleaseRasterBlocks();
    HRESULT hr = CoCreateInstance(CLSID_RasterBlocks, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IRasterBlocks, reinterpret_cast<void **>(&m_pRasterBlocks));
    if (FAILED(hr))
        return hr;
    if (!LoadXml(*m_pResultXml, strXMLIn)) {
        LOG_ERROR(u"ZBRHAL_CC_ALLOCATE_RBLOCKS problem with strXMLIn");
        return E_INVALIDARG;
    }
    std::u16string strText;
    if (!m_pResultXml->GetTextAt(u"/Allocate/MemSize", strText)
        || !m_pResultXml->GetTextAt(u"/Allocate/BlockSize", strText))
        return S_OK;
    const LONGLONG llMemSize = m_pResultXml->GetIntAt(u"/Allocate/MemSize", -1);
    const LONGLONG llBlockSize = m_pResultXml->GetIntAt(u"/Allocate/BlockSize", -1);
    if (llMemSize <= 0 || llBlockSize <= 0 || llBlockSize > llMemSize) {
        LOG_ERROR(u"ZBRHAL_CC_ALLOCATE_RBLOCKS problem with strXMLIn");
        return E_INVALIDARG;
    }
    const LONGLONG llMemory = std::min<LONGLONG>(llMemSize, ZBRHAL_MAX_RASTER_MEMORY);
    const ULONG ulBlockSize = static_cast<ULONG>(std::min(llBlockSize, llMemory));
    hr = m_pRasterBlocks->Allocate(static_cast<ULONG>(llMemory / ulBlockSize), ulBlockSize);
    if (FAILED(hr))
        return hr;

    platform::ComPtr<IUnknown> pBufferObject;
    platform::ComPtr<IVBuffer> pBuffer;
    BSTR name = nullptr;
    SetLastError(0);
    if (FAILED(m_pRasterBlocks->GetBuffer(&pBufferObject)) || !pBufferObject
        || FAILED(pBufferObject->QueryInterface(IID_IVBuffer, reinterpret_cast<void **>(&pBuffer)))
        || FAILED(pBuffer->GetName(&name)) || !name) {
        LOG_ERROR(u"ZBRHAL_CC_ALLOCATE_RBLOCKS failed to extract VBuffer name");
        return LastErrorAsHResult(E_FAIL);
    }
    platform::UniqueBstr bufferName(name);
    const std::u16string strBuffer
        = platform::formatWide(u"<Buffer><Name>%s</Name></Buffer>", bufferName.get());
    *strXMLOut = SysAllocString(strBuffer.c_str());
    return hr;
}

HRESULT CZBRHALScannerBase::ControlAllocateVBuffer(BSTR strXMLIn)
{
    HRESULT hr = E_INVALIDARG;
    std::u16string strName;
    std::u16string strSize;
    if (LoadXml(*m_pResultXml, strXMLIn) && m_pResultXml->GetTextAt(u"/Parameters/MMFName", strName)
        && m_pResultXml->GetTextAt(u"/Parameters/ReqSize", strSize)) {
        if (m_mapVBuffers.count(strName)) {
            LOG_ERROR(u"ZBRHAL_CC_ALLOCATEVBUFF VBuffer already exists: \"%s\"", strName.c_str());
            return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
        }
        SetLastError(0);
        platform::UniqueKernelHandle hMapping(
            OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, strName.c_str()));
        if (hMapping) {
            if (IsCallersMapping(hMapping.get())) {
                m_mapVBuffers.emplace(strName, ClientVBuffer {std::move(hMapping), nullptr});
                return S_OK;
            }
            hr = E_ACCESSDENIED;
        } else {
            hr = LastErrorAsHResult(E_OUTOFMEMORY);
        }
        LOG_ERROR(u"ZBRHAL_CC_ALLOCATEVBUFF Failed to create VBuffer: \"%s\", Result=0x%08X",
                  strName.c_str(), hr);
        return hr;
    }
    LOG_ERROR(u"ZBRHAL_CC_ALLOCATEVBUFF Unable to parse XMLIn: \"%s\"", TextOrNull(strXMLIn));
    return hr;
}

HRESULT CZBRHALScannerBase::OpenClientBuffer(BSTR name, bool bName,
                                             platform::ComPtr<IVBuffer> &buffer)
{
    if (!bName || !name)
        return NewVBuffer(m_pVBufferClass, nullptr, buffer);
    const auto found = m_mapVBuffers.find(name);
    if (found == m_mapVBuffers.end()) {
        platform::UniqueKernelHandle hMapping(OpenFileMappingW(FILE_MAP_READ, FALSE, name));
        if (hMapping && !IsCallersMapping(hMapping.get()))
            return E_ACCESSDENIED;
        return NewVBuffer(m_pVBufferClass, name, buffer);
    }
    ClientVBuffer &registered = found->second;
    if (!IsCallersMapping(registered.hMapping.get()))
        return E_ACCESSDENIED;
    if (!registered.pBuffer) {
        platform::ComPtr<IVBuffer> pBuffer;
        const HRESULT hr = NewVBuffer(m_pVBufferClass, name, pBuffer);
        if (FAILED(hr))
            return hr;
        registered.pBuffer = std::move(pBuffer);
    }
    buffer = registered.pBuffer;
    return S_OK;
}

HRESULT CZBRHALScannerBase::ControlReleaseVBuffer(BSTR strXMLIn)
{
    std::u16string strName;
    if (!LoadXml(*m_pResultXml, strXMLIn)
        || !m_pResultXml->GetTextAt(u"/Parameters/MMFName", strName)) {
        LOG_ERROR(u"ZBRHAL_CC_RELEASEVBUFF Unable to parse XMLIn: \"%s\"", TextOrNull(strXMLIn));
        return E_INVALIDARG;
    }
    auto found = m_mapVBuffers.find(strName);
    if (found == m_mapVBuffers.end()) {
        LOG_ERROR(u"ZBRHAL_CC_RELEASEVBUFF VBuffer not found: \"%s\"", strName.c_str());
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    if (!found->second.hMapping)
        LOG_WARN(u"ZBRHAL_CC_RELEASEVBUFF NULL VBuffer found: \"%s\"", strName.c_str());
    m_mapVBuffers.erase(found);
    return S_OK;
}
