/*
 * raw_Read: the driver's pieces into the client's raster blocks, each block described from
 * the pieces' metadata, and the metadata record (header, Operation document, stream image)
 * into the client's metadata buffer.
 *
 * Decisions:
 * - The buffers a client names must belong to its own user (E_ACCESSDENIED otherwise): the
 *   HAL writes scanner data into them.
 * - A piece size the driver reports beyond the view counts as the view's size.
 * - The driver's "buffer too small" (77) closes a block that holds data; into an empty block
 *   it is a failure like any other, so a read never ends with S_OK and no data.
 * - A metadata record larger than the metadata buffer is not written; the read answers
 *   HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER).
 * - Every exit after the objects exist releases them and the stores.
 * - The boundary handed to the driver with each piece is the one this read stops at.
 * - A read whose client has ended asks the driver for no further piece: the job is cancelled
 *   at once, so the engine gives up the page it holds (the sheet being read, or the next one
 *   its preparation fed) before a later client can load the feeder, and the read answers
 *   E_ABORT.
 * - A refusal (no result document, or a bad handle, a wrong state or a device in use) stores
 *   no boundary: the failed block keeps the boundary the driver gave it last, if any, and the
 *   counters are not copied, since no job ended.
 * - A failed fetch of the stream image ends the read at once: the next piece of the block
 *   must not answer for it.
 */
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/com/objbase.h"
#include "platform/memory/memoryapi.h"

#include "interfaces/imaging/IRasterBlockDescriptor.h"
#include "interfaces/imaging/IRasterBlocks.h"
#include "interfaces/imaging/IRasterBlocksByteCount.h"
#include "interfaces/imaging/IVBuffer.h"
#include "interfaces/imaging/MetaVBufferHeader.h"
#include "interfaces/lld/LLDControlCodes.h"

#include "foundation/trace/FuncTrace.h"
#include "foundation/xmlstore/MSXML6StoreSTL.h"

#include "scanhal/scanner/CZBRHALScannerBase.h"
#include "scanhal/scanner/CopyMetaToRasterBlock.h"
#include "scanhal/scanner/HALCaller.h"
#include "scanhal/scanner/HALReadingMark.h"
#include "scanhal/scanner/HALText.h"
#include "scanhal/scanner/InprocClass.h"
#include "scanhal/scanner/ZBRHALResults.h"

namespace {

/* The driver's answer "the buffer is too small for the next piece". */
constexpr LONG kLLDErrorBufferTooSmall = 77;
constexpr LONG kLLDErrorInvalidHandle = 0x8003;
constexpr LONG kLLDErrorWrongSequence = 0x8007;
constexpr DWORD kNoBoundary = 0;
constexpr LONG kBoundaryMoreData = 1;
constexpr LONG kBoundaryJobEnd = 6;
constexpr LONG kMinimumBlockRest = 64;

} // namespace

BOOL CZBRHALScannerBase::LLDRead(BYTE *pbyBufferOut, SIZE_T *pstActualSizeOut, BSTR *pstrMetaOut,
                                 DWORD *pdwBoundary)
{
    const DWORD dwAsked = *pdwBoundary;
    const BOOL ok = m_pfnRead
        && m_pfnRead(m_pvDevHandle, pbyBufferOut, pstActualSizeOut, pstrMetaOut, pdwBoundary);
    if (!ok && *pdwBoundary == dwAsked && IsRefusal(*pstrMetaOut))
        *pdwBoundary = kNoBoundary;
    if (*pdwBoundary >= kBoundaryJobEnd)
        UpdateCountersInRegistry(m_pvDevHandle);
    return ok;
}

bool CZBRHALScannerBase::IsRefusal(BSTR strResult)
{
    if (!m_pfnRead || !strResult)
        return true;
    const LONG lErrorCode = ResultErrorCode(strResult, 0);
    return lErrorCode == kLLDErrorInvalidHandle || lErrorCode == kLLDErrorWrongSequence
        || lErrorCode == ZBRHAL_LLD_ERROR_IN_USE;
}

bool CZBRHALScannerBase::AppendToOperation(MSXML6StoreSTL &store)
{
    return m_pOperationXml->AppendClone(&store) && m_pOperationXml->MoveToParent();
}

void CZBRHALScannerBase::LogReadFailure(MSXML6StoreSTL &result, LONG lErrorCode)
{
    std::u16string strDescription;
    result.GetTextAt(u"/Result/Description", strDescription);
    LOG_ERROR(u"raw_Read failed to read from the LLD: Error=0x%08X Description=%s", lErrorCode,
              strDescription.c_str());
}

HRESULT CZBRHALScannerBase::FetchStreamImage(IRasterBlockDescriptor *pBlockDescriptor,
                                             std::vector<BYTE> &image)
{
    SIZE_T size = 0;
    BSTR xml = nullptr;
    CallLLD(m_pvDevHandle, LLD_CC_GET_BACKGROUND_DATA, nullptr, &xml, nullptr, 0, nullptr, &size,
            nullptr);
    SysFreeString(xml);
    if (size == 0)
        return S_OK;
    image.assign(size, 0);
    xml = nullptr;
    std::u16string strError;
    const BOOL ok = CallLLD(m_pvDevHandle, LLD_CC_GET_BACKGROUND_DATA, nullptr, &xml, nullptr, 0,
                            image.data(), &size, &strError);
    SysFreeString(xml);
    if (ok) {
        image.resize(std::min<SIZE_T>(size, image.size()));
        return S_OK;
    }
    image.clear();
    if (LoadXml(*m_pResultXml, strError.c_str())) {
        const LONG lErrorCode = m_pResultXml->GetIntAt(u"/Result/ErrorCode", 1);
        AppendToOperation(*m_pResultXml);
        pBlockDescriptor->SetErrorCode(lErrorCode);
        LogReadFailure(*m_pResultXml, lErrorCode);
    }
    return E_FAIL;
}

HRESULT CZBRHALScannerBase::CancelJobOfEndedClient()
{
    LOG_ERROR(u"raw_Read stopped because the client process %d has ended", m_lPID.load());
    if (!CallLLD(m_pvDevHandle, LLD_CC_CANCEL_OPERATION, nullptr, nullptr, nullptr, 0, nullptr,
                 nullptr, nullptr))
        LOG_ERROR(u"raw_Read failed to cancel the job of the ended client");
    return E_ABORT;
}

HRESULT CZBRHALScannerBase::WriteMetaRecord(IVBuffer *pMeta, const std::vector<BYTE> &image)
{
    std::u16string strXml;
    if (!m_pOperationXml->GetDocumentXML(strXml))
        return S_OK;

    MetaVBufferHeader header {};
    header.ullXmlOffset = sizeof header;
    header.ullXmlSize = 2 * strXml.size() + 2;
    header.ullDataOffset = header.ullXmlOffset + header.ullXmlSize;
    header.ullDataSize = image.size();
    header.ullSideKind = META_SIDE_BOTH;
    std::u16string strScanMode;
    if (m_pOperationXml->GetTextAt(u"(/Operation/Result/Address)[1]/ScanMode", strScanMode)
        && strScanMode == u"Simplex") {
        std::u16string strSide;
        m_pOperationXml->GetTextAt(u"(/Operation/Result/Address)[1]/Side", strSide);
        header.ullSideKind = strSide == u"Back" ? META_SIDE_BACK : META_SIDE_FRONT;
    }

    const ULONGLONG ullTotal = header.ullDataOffset + header.ullDataSize;
    ULONGLONG ullCapacity = 0;
    if (FAILED(pMeta->GetSize(&ullCapacity)) || ullCapacity < ullTotal) {
        LOG_ERROR(u"raw_Read meta data of %I64u bytes does not fit the Meta VBuffer", ullTotal);
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    }
    BYTE *pView = nullptr;
    const HRESULT hr = pMeta->Map(0, ullTotal, &pView);
    if (FAILED(hr) || !pView)
        return FAILED(hr) ? hr : E_OUTOFMEMORY;
    std::memcpy(pView, &header, sizeof header);
    std::memcpy(pView + header.ullXmlOffset, strXml.c_str(), header.ullXmlSize);
    if (!image.empty())
        std::memcpy(pView + header.ullDataOffset, image.data(), image.size());
    pMeta->Unmap(pView);
    return S_OK;
}

HRESULT CZBRHALScannerBase::raw_Read(BSTR strMMRasterName, BSTR strMMMetaData,
                                     LONG lSessionBoundary)
{
    HRESULT hr = S_OK;
    FUNC_TRACE(u"raw_Read");
    FUNC_TRACE_RETURN(SetReturnHR, &hr,
                      u"strMMRasterName = %s, strMMMetaData = %s, lSessionBoundary = 0x%08X",
                      TextOrNull(strMMRasterName), TextOrNull(strMMMetaData), lSessionBoundary);
    FUNC_TRACE_OUTPUT_PARAMS(u"hr = 0x%08X", &hr, FUNC_TRACE_PARAM_INT);

    LoadXml(*m_pOperationXml, u"<Operation/>");
    if (!m_bLocked) {
        LOG_ERROR(u"raw_Read HAL is not locked");
        hr = ZBRHAL_E_NOT_LOCKED;
        return hr;
    }
    if (lSessionBoundary < 1 || lSessionBoundary > kBoundaryJobEnd) {
        LOG_ERROR(u"raw_Read Unknown session level 0x%08X", lSessionBoundary);
        hr = ZBRHAL_E_UNKNOWN_SESSION_LEVEL;
        return hr;
    }
    hr = ReadBlocks(strMMRasterName, strMMMetaData, lSessionBoundary);
    if (hr == S_FALSE)
        hr = S_OK;
    m_pOperationXml->Close();
    m_pResultXml->Close();
    return hr;
}

HRESULT CZBRHALScannerBase::ReadBlocks(BSTR strMMRasterName, BSTR strMMMetaData,
                                       LONG lSessionBoundary)
{
    const bool bWantMeta = !strMMMetaData || std::u16string_view(strMMMetaData) != u"None";
    platform::ComPtr<IVBuffer> pRaster;
    HRESULT hr = OpenClientBuffer(strMMRasterName, true, pRaster);
    if (FAILED(hr)) {
        LOG_ERROR(u"raw_Read failed to create VBuffer");
        return hr;
    }
    platform::ComPtr<IVBuffer> pMeta;
    hr = OpenClientBuffer(strMMMetaData, bWantMeta, pMeta);
    if (FAILED(hr)) {
        LOG_ERROR(u"raw_Read failed to create Meta VBuffer");
        return hr;
    }
    platform::ComPtr<IRasterBlocks> pBlocks;
    hr = CreateFromClass(CLSID_RasterBlocks, m_pRasterBlocksClass, pBlocks);
    if (FAILED(hr)) {
        LOG_ERROR(u"raw_Read failed to create RasterBlocks");
        return hr;
    }

    HALReadingMark::Set(m_lPID);

    hr = pBlocks->AttachBuffer(pRaster);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IRasterBlockDescriptor> pDescriptor;
    hr = CreateFromClass(CLSID_RasterBlockDescriptor, m_pDescriptorClass, pDescriptor);
    if (FAILED(hr)) {
        LOG_ERROR(u"raw_Read failed to create RasterBlock Descriptor");
        return hr;
    }
    platform::ComPtr<IRasterBlockDescriptor> pBlockDescriptor;
    hr = pBlocks->QueryInterface(IID_IRasterBlockDescriptor,
                                 reinterpret_cast<void **>(&pBlockDescriptor));
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IRasterBlocksByteCount> pByteCount;
    ULONG ulExtra = 0;
    if (SUCCEEDED(pBlocks->QueryInterface(IID_IRasterBlocksByteCount,
                                          reinterpret_cast<void **>(&pByteCount)))
        && pByteCount)
        pByteCount->GetExtraByteCount(&ulExtra);
    bool bExtra = false;

    hr = pBlocks->First();
    if (FAILED(hr))
        return hr;

    std::vector<BYTE> image;
    bool bImageFetched = false;
    DWORD dwBoundary = 0;
    bool bDuplex = false;
    LONG lSide = 0;
    for (;;) {
        ULONG ulBlockSize = 0;
        hr = pBlocks->GetBlockSize(&ulBlockSize);
        if (FAILED(hr))
            break;
        ULONG ulRemaining = ulBlockSize;
        ULONG ulFill = 0;
        pBlocks->SetFillLevel(ulFill);
        bool bFirstPiece = true;
        LONG lThreshold = kMinimumBlockRest;
        for (;;) {
            if (m_lPID != 0 && !HALCaller::IsProcessRunning(m_lPID)) {
                hr = CancelJobOfEndedClient();
                break;
            }
            BYTE *pView = nullptr;
            if (FAILED(pBlocks->MapBlock(ulBlockSize - ulRemaining, ulRemaining, &pView)))
                return E_OUTOFMEMORY;
            if (!pView) {
                hr = E_OUTOFMEMORY;
                LOG_ERROR(u"raw_Read failed to map the current RasterBlock");
                break;
            }
            SIZE_T size = ulRemaining;
            BSTR meta = nullptr;
            /* The driver hears where this read stops: a job continued after a multifeed
             * takes the unit again only for a caller that reads on to the job's end. */
            dwBoundary = static_cast<DWORD>(lSessionBoundary);
            const BOOL ok = LLDRead(pView, &size, &meta, &dwBoundary);
            platform::UniqueBstr metaDocument(meta);
            pBlocks->UnmapBlock(pView);

            if (!ok) {
                hr = E_FAIL;
                if (LoadXml(*m_pResultXml, metaDocument.get())) {
                    const LONG lErrorCode = m_pResultXml->GetIntAt(u"/Result/ErrorCode", 1);
                    if (lErrorCode == kLLDErrorBufferTooSmall && ulFill > 0) {
                        hr = S_OK;
                        break;
                    }
                    AppendToOperation(*m_pResultXml);
                    pBlockDescriptor->SetErrorCode(lErrorCode);
                    LogReadFailure(*m_pResultXml, lErrorCode);
                }
                if (dwBoundary != kNoBoundary) {
                    pBlockDescriptor->SetBoundary(static_cast<LONG>(dwBoundary));
                    pBlocks->SetStatus(static_cast<LONG>(dwBoundary));
                }
                break;
            }

            const ULONG ulPiece = static_cast<ULONG>(std::min<SIZE_T>(size, ulRemaining));
            ulFill += ulPiece;
            pBlocks->SetFillLevel(ulFill);
            if (!LoadXml(*m_pResultXml, metaDocument.get())) {
                hr = E_FAIL;
                LOG_ERROR(u"raw_Read failed to parse LLD meta data");
                break;
            }
            AppendToOperation(*m_pResultXml);
            if (!CopyMetaToRasterBlock(*m_pResultXml, pDescriptor, bFirstPiece, &bDuplex)) {
                hr = E_FAIL;
                LOG_ERROR(u"raw_Read failed to copy the meta data to a RasterBlock Descriptor");
                break;
            }
            ulRemaining -= ulPiece;

            LONG lBytesPerLine = 0;
            pDescriptor->GetProperty(RBP_Side, &lSide);
            pDescriptor->GetProperty(RBP_BytesPerLine, &lBytesPerLine);
            if (lSide == RASTER_SIDE_BOTH) {
                const LONGLONG llLinesPerSide
                    = m_pResultXml->GetIntAt(u"/Result/Address/LinesPerSide", 16);
                if (static_cast<LONGLONG>(ulRemaining) < llLinesPerSide * lBytesPerLine * 2)
                    ulRemaining = 0;
            }
            LONGLONG llLine = lBytesPerLine;
            if (lBytesPerLine < 1) {
                LONG lWidth = 0;
                LONG lBitsPerPixel = 0;
                pDescriptor->GetProperty(RBP_Width, &lWidth);
                pDescriptor->GetProperty(RBP_BitsPerPixel, &lBitsPerPixel);
                llLine = static_cast<LONGLONG>(lWidth) * lBitsPerPixel / 8;
            }
            LONGLONG llLength = bDuplex ? llLine * 2 : llLine;
            if (bExtra)
                llLength += ulExtra;
            lThreshold = llLength > kMinimumBlockRest
                ? static_cast<LONG>(std::min<LONGLONG>(llLength, LONG_MAX))
                : kMinimumBlockRest;
            if (static_cast<LONGLONG>(ulRemaining) < lThreshold)
                ulRemaining = 0;

            pDescriptor->SetBoundary(static_cast<LONG>(dwBoundary));
            hr = pBlockDescriptor->CopyFrom(pDescriptor);
            if (FAILED(hr)) {
                LOG_ERROR(u"raw_Read failed to copy the RasterBlock Descriptor");
                break;
            }
            pBlocks->SetStatus(static_cast<LONG>(dwBoundary));

            if (hr == S_OK && !bImageFetched
                && m_pResultXml->GetIntAt(u"/Result/Address/ImageFromTheStream", 1) == 1) {
                bImageFetched = true;
                hr = FetchStreamImage(pBlockDescriptor, image);
                if (FAILED(hr))
                    break;
            }

            bFirstPiece = false;
            if (!(dwBoundary == kBoundaryMoreData && ulRemaining != 0
                  && !(bDuplex && lSide != RASTER_SIDE_BOTH)))
                break;
        }

        const bool bDone = hr != S_OK || static_cast<LONG>(dwBoundary) >= lSessionBoundary;
        if (pByteCount && lSide != RASTER_SIDE_BOTH && bDuplex) {
            if (bDone)
                break;
            pByteCount->SetByteCount(static_cast<ULONG>(lThreshold));
            bExtra = true;
        }
        if (bDone)
            break;
        hr = pBlocks->Next();
        if (hr != S_OK)
            break;
    }

    if (bWantMeta) {
        const HRESULT hrMeta = WriteMetaRecord(pMeta, image);
        if (FAILED(hrMeta) && SUCCEEDED(hr))
            hr = hrMeta;
    }
    return hr;
}
