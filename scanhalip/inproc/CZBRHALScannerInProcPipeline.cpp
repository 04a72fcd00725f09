/*
 * The imaging pipeline's side of CZBRHALScannerInProc: Configure, Produce, the buffer
 * management codes and the settings panel's path.
 */
#include "scanhalip/inproc/CZBRHALScannerInProc.h"

#include <cstring>

#include "platform/com/objbase.h"

#include "interfaces/hal/ZBRHALCodes.h"
#include "interfaces/imaging/IRasterBlockDescriptor.h"
#include "interfaces/imaging/IRasterBlocks.h"
#include "interfaces/imaging/IRasterBlocksByteCount.h"
#include "interfaces/imaging/MetaRecord.h"
#include "interfaces/imaging/MetaVBufferHeader.h"

#include "foundation/trace/FuncTrace.h"
#include "foundation/trace/PointerBits.h"
#include "foundation/util/StringUtil.h"

#include "scanhalip/inproc/LoadedModulePath.h"

namespace {

/* The one page a Produce reads. */
constexpr LONG kPageBoundary = 3;
/* The RasterBlocks status after a cancel. */
constexpr LONG kCanceledStatus = 6;

// Gives a null pointer when pUnknown is null or the interface is absent; the QueryInterface result
// is not kept, only the pointer.
template<typename Interface> platform::ComPtr<Interface> Query(IUnknown *pUnknown)
{
    platform::ComPtr<Interface> result;
    if (pUnknown)
        pUnknown->QueryInterface(platform::uuidOf<Interface>(), reinterpret_cast<void **>(&result));
    return result;
}

/* The RasterBlocks object's buffer as a VBuffer; null when it has none. */
HRESULT RasterBuffer(IRasterBlocks *pBlocks, platform::ComPtr<IVBuffer> &buffer)
{
    // The HRESULT and the buffer are independent: GetBuffer may succeed with no VBuffer behind it,
    // so callers test the pointer too.
    platform::ComPtr<IUnknown> unknown;
    const HRESULT hr = pBlocks->GetBuffer(&unknown);
    buffer = Query<IVBuffer>(unknown);
    return hr;
}

} // namespace

HRESULT CZBRHALScannerInProc::Configure(LONG, IUnknown *modPrecursor, LONG, IUnknown *pCancelSource,
                                        BSTR strSettings)
{
    HRESULT hr = S_OK;
    FUNC_TRACE(u"Configure");
    FUNC_TRACE_RETURN(SetReturnHR, &hr, u"modPrecursor = 0x%08X, strSettings = 0x%08X",
                      PointerBits(modPrecursor), PointerBits(strSettings));

    // The cancel query is replaced on every call, before the argument checks, so even a refused
    // Configure drops or changes it.
    m_pCancelQuery = Query<ICancelQuery>(pCancelSource);
    if (modPrecursor) {
        LOG_ERROR(u"Source module with a Precursor is not a valid configuration");
        hr = E_INVALIDARG;
        return hr;
    }
    if (!strSettings) {
        LOG_ERROR(u"No configuration information provided");
        hr = E_INVALIDARG;
        return hr;
    }
    // The settings' failure is logged but does not stop the buffer's creation; a later buffer
    // failure replaces it as the answer.
    hr = SendHALControl(ZBRHAL_CC_SET_CURRENT, strSettings);
    if (hr != S_OK)
        LOG_ERROR(u"Failed setting current HAL Configuration");
    if (!m_pMetaBuffer) {
        const HRESULT hrBuffer = CreateMetaBuffer();
        if (hrBuffer != S_OK)
            hr = hrBuffer;
    }
    return hr;
}

// Makes a 0x200000-byte (2 MiB) buffer named "Meta". It is stored only on full success, so a
// failed creation is retried by the next Configure; a non-S_OK success becomes E_UNEXPECTED.
HRESULT CZBRHALScannerInProc::CreateMetaBuffer()
{
    platform::ComPtr<IVBuffer> buffer;
    HRESULT hr = CoCreateInstance(CLSID_VBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVBuffer,
                                  reinterpret_cast<void **>(&buffer));
    if (FAILED(hr)) {
        LOG_ERROR(u"Problem creating Meta Data Buffer");
        LOG_ERROR(u"Problem allocating buffer");
        return hr;
    }
    platform::UniqueBstr name(SysAllocString(u"Meta"));
    hr = buffer->Create(ZBRHAL_META_BUFFER_SIZE, name.get());
    if (hr != S_OK) {
        LOG_ERROR(u"Problem allocating buffer");
        return FAILED(hr) ? hr : E_UNEXPECTED;
    }
    m_pMetaBuffer = buffer;
    return S_OK;
}

// Zeroes only the header's bytes, so a record left from an earlier page is not taken for this
// read's.
HRESULT CZBRHALScannerInProc::ClearMetaHeader()
{
    BYTE *pbView = nullptr;
    HRESULT hr = m_pMetaBuffer->Map(0, sizeof(MetaVBufferHeader), &pbView);
    if (FAILED(hr))
        return hr;
    std::memset(pbView, 0, sizeof(MetaVBufferHeader));
    return m_pMetaBuffer->Unmap(pbView);
}

HRESULT CZBRHALScannerInProc::Produce(IUnknown *plData)
{
    HRESULT hr = S_OK;
    FUNC_TRACE(u"Produce");
    FUNC_TRACE_RETURN(SetReturnHR, &hr, u"plData = 0x%08X", PointerBits(plData));

    const platform::ComPtr<IRasterBlocks> blocks = Query<IRasterBlocks>(plData);
    const platform::ComPtr<IRasterBlockDescriptor> descriptor
        = Query<IRasterBlockDescriptor>(plData);
    const platform::ComPtr<IRasterBlocksByteCount> byteCount
        = Query<IRasterBlocksByteCount>(plData);
    // Only IRasterBlocks is required; the descriptor and byte-count interfaces are optional and
    // checked where used.
    if (!blocks) {
        LOG_ERROR(u"The Payload is invalid");
        hr = E_INVALIDARG;
        return hr;
    }

    platform::ComPtr<IVBuffer> raster;
    hr = RasterBuffer(blocks, raster);
    if (!raster) {
        LOG_ERROR(u"The Payload contains an invalid virtual buffer");
        // With no buffer, GetBuffer's failure is passed on, else E_INVALIDARG.
        hr = FAILED(hr) ? hr : E_INVALIDARG;
        return hr;
    }
    BSTR strName = nullptr;
    hr = raster->GetName(&strName);
    platform::UniqueBstr rasterName(strName);
    if (FAILED(hr))
        return hr;
    strName = nullptr;
    // With a metadata buffer, its name is passed and its header cleared before the read; without
    // one, the name "None" is passed. A failed GetName or clear ends Produce before the read.
    if (m_pMetaBuffer && SUCCEEDED(hr = m_pMetaBuffer->GetName(&strName)))
        hr = ClearMetaHeader();
    platform::UniqueBstr metaName(m_pMetaBuffer ? strName : SysAllocString(u"None"));
    if (FAILED(hr))
        return hr;

    // Page 3 lies inside raw_Read's accepted range of 1 to 6.
    hr = raw_Read(rasterName.get(), metaName.get(), kPageBoundary);

    // When the payload counts bytes, its buffer is fetched again and reattached after the read. A
    // failure there replaces the read's answer and skips metadata delivery and the cancel check.
    if (byteCount) {
        platform::ComPtr<IVBuffer> again;
        HRESULT hrAttach = RasterBuffer(blocks, again);
        if (SUCCEEDED(hrAttach))
            hrAttach = again ? blocks->AttachBuffer(again) : E_NOINTERFACE;
        if (FAILED(hrAttach)) {
            hr = hrAttach;
            return hr;
        }
    }

    if (m_pMetaBuffer) {
        // Delivery sees the read's result; only a non-S_OK delivery replaces it, so a failed read
        // whose record is malformed still answers the read's failure.
        const HRESULT hrDelivered = DeliverMetaRecord(hr, blocks, descriptor);
        if (hrDelivered != S_OK) {
            hr = hrDelivered;
            return hr;
        }
    }

    if (m_pCancelQuery) {
        VARIANT_BOOL bCancel = VARIANT_FALSE;
        HRESULT hrCancel = m_pCancelQuery->IsCancelRequested(&bCancel);
        // A cancel seen after the read sends the cancel code, marks the blocks with status 6 and
        // answers E_ABORT. A failing cancel query or SetStatus answers with that failure instead.
        if (SUCCEEDED(hrCancel) && bCancel != VARIANT_FALSE) {
            SendHALControl(ZBRHAL_CC_CANCEL_OPERATION, nullptr);
            hrCancel = blocks->SetStatus(kCanceledStatus);
            if (SUCCEEDED(hrCancel))
                hrCancel = E_ABORT;
        }
        if (FAILED(hrCancel))
            hr = hrCancel;
    }
    return hr;
}

HRESULT CZBRHALScannerInProc::DeliverMetaRecord(HRESULT hrRead, IRasterBlocks *pBlocks,
                                                IRasterBlockDescriptor *pDescriptor)
{
    ULONGLONG ullSize = 0;
    BYTE *pbView = nullptr;
    HRESULT hr = m_pMetaBuffer->GetSize(&ullSize);
    // The whole buffer is mapped, so ReadMetaRecord can check every range against ullSize.
    if (FAILED(hr) || FAILED(hr = m_pMetaBuffer->Map(0, ullSize, &pbView)))
        return hr;

    MetaRecordParts parts;
    const WCHAR *strProblem = u"";
    const MetaRecordState state = ReadMetaRecord(pbView, ullSize, parts, &strProblem);
    if (state == MetaRecordState::Malformed) {
        LOG_ERROR(u"Produce refused the metadata record: %s", strProblem);
        // A malformed record becomes E_UNEXPECTED only when the read did not fail; otherwise this
        // returns success and Produce keeps the read's failure.
        if (!FAILED(hrRead))
            hr = E_UNEXPECTED;
    } else if (state == MetaRecordState::Valid) {
        if (pDescriptor) {
            platform::UniqueBstr xml(
                SysAllocStringLen(parts.strXml.data(), static_cast<UINT>(parts.strXml.size())));
            hr = pDescriptor->SetMetadata(xml.get());
        }
        // For two-sided data the bytes are split in halves, so 1000 bytes append bytes 0–499 to
        // the front and bytes 500–999 to the back.
        const ULONG ulHalf = parts.ulDataSize / 2;
        if (SUCCEEDED(hr) && parts.ulDataSize != 0) {
            // Side kinds other than these three append nothing; a record with no data appends
            // nothing either.
            if (parts.ullSideKind == META_SIDE_BOTH) {
                hr = pBlocks->AppendFrontImage(parts.pbData, ulHalf);
                if (SUCCEEDED(hr))
                    hr = pBlocks->AppendBackImage(parts.pbData + ulHalf, ulHalf);
            } else if (parts.ullSideKind == META_SIDE_BACK) {
                hr = pBlocks->AppendBackImage(parts.pbData, parts.ulDataSize);
            } else if (parts.ullSideKind == META_SIDE_FRONT) {
                hr = pBlocks->AppendFrontImage(parts.pbData, parts.ulDataSize);
            }
        }
    }
    const HRESULT hrUnmap = m_pMetaBuffer->Unmap(pbView);
    // A failure from the descriptor or the image appends wins over an unmap failure.
    return FAILED(hr) ? hr : FAILED(hrUnmap) ? hrUnmap : S_OK;
}

HRESULT CZBRHALScannerInProc::CreateMMFile(BSTR strName, LONG lReqSize)
{
    HRESULT hr = S_OK;
    FUNC_TRACE(u"CreateMMFile");
    FUNC_TRACE_RETURN(SetReturnHR, &hr, u"strName = %s, lReqSize = %d", strName ? strName : u"NULL",
                      lReqSize);
    // For name "Raster" and size 4096 this gives
    // `<Parameters><MMFName>Raster</MMFName><ReqSize>4096</ReqSize></Parameters>`; a null name
    // gives an empty MMFName.
    const std::u16string strXml
        = FormatString(u"<Parameters><MMFName>%s</MMFName><ReqSize>%d</ReqSize></Parameters>",
                       strName ? strName : u"", lReqSize);
    hr = SendHALControl(ZBRHAL_CC_ALLOCATEVBUFF, strXml.c_str());
    return hr;
}

HRESULT CZBRHALScannerInProc::ReleaseMMFile(BSTR strName)
{
    HRESULT hr = S_OK;
    FUNC_TRACE(u"ReleaseMMFile");
    FUNC_TRACE_RETURN(SetReturnHR, &hr, u"strName = %s", strName ? strName : u"NULL");
    const std::u16string strXml
        = FormatString(u"<Parameters><MMFName>%s</MMFName></Parameters>", strName ? strName : u"");
    hr = SendHALControl(ZBRHAL_CC_RELEASEVBUFF, strXml.c_str());
    return hr;
}

HRESULT CZBRHALScannerInProc::raw_DLLPath(BSTR *strDLLPath)
{
    HRESULT hr = S_OK;
    FUNC_TRACE(u"raw_DLLPath");
    FUNC_TRACE_RETURN(SetReturnHR, &hr, u"strDLLPath = 0x%08X", PointerBits(strDLLPath));
    if (!strDLLPath) {
        hr = E_FAIL;
        return hr;
    }
    *strDLLPath = nullptr;
    // Looks up the loaded module by its own file name with a limit of 1024; an empty answer leaves
    // the out-path NULL with E_FAIL.
    const std::u16string strModule = LoadedModulePath(m_strOwnFileName, 1024);
    if (strModule.empty()) {
        hr = E_FAIL;
        return hr;
    }
    *strDLLPath = SysAllocString((FolderOfPath(strModule) + m_strPanelFileName).c_str());
    hr = *strDLLPath ? S_OK : E_OUTOFMEMORY;
    return hr;
}
