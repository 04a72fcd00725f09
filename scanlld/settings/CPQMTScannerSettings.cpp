/*
 * CPQMTScannerSettings: this model's roller counter, its black-and-white and long-window
 * changes, and the gray-stream description of a black-and-white stream.
 */
#include "scanlld/settings/CPQMTScannerSettings.h"

#include "platform/text/wcs.h"
#include "platform/text/wformat.h"

#include "scanlld/settings/SettingsDeviceData.h"
#include "scanlld/settings/SettingsXml.h"

namespace {

using D = WindowDescriptor::Desc;

/* JPEG in place of an uncompressed window: type 3 when the read path would pad, else 2. */
void makeJpeg(WindowDescriptor &w, BYTE quality)
{
    w.set(D::JPEGQuality, quality);
    // Reserved2Byte0 is the pad flag the base sets only when length detection is off and the
    // window is uncompressed. Such a window takes type 3, as the base gives a JPEG window without
    // length detection. The flag is then cleared because the window no longer pads.
    w.set(D::CompressType, BYTE(w.get(D::Reserved2Byte0) ? 3 : 2));
    w.set(D::Reserved2Byte0, BYTE(0));
}

} // namespace

CPQMTScannerSettings::CPQMTScannerSettings()
{
    // The quality given to every window this class turns into JPEG. It is also the ceiling of the
    // base's ratio-to-quality mapping; the base default is 92.
    m_byJpegQualityMax = 91;
}

bool CPQMTScannerSettings::ApplyNvData()
{
    // Only models whose supported document has the element get the counter.
    if (settings::HasNode(m_xmlSupported, u"//ClearRollerScanCount")) {
        // Summed in 64 bits so two large 32-bit counters cannot wrap, and the result may go below
        // zero, hence %lld. Example: 1000 single + 200 duplex - 5 multifeeds writes 1195.
        long long count = (long long)g_NvDataCopy.get(SorrelNVMData::ADFSingleModeScanCount)
            + g_NvDataCopy.get(SorrelNVMData::ADFDuplexModeScanCount)
            - g_NvDataCopy.get(SorrelNVMData::MultifeedCount);
        ContextGuard guard(m_xmlSupported);
        if (m_xmlSupported.SelectNode(u"//ClearRollerScanCount"))
            m_xmlSupported.SetText(platform::formatWide(u"%lld", count).c_str());
    }
    // Runs after the counter is written, so the base's host hook sees it.
    return CScannerSettings_SR::ApplyNvData();
}

bool CPQMTScannerSettings::ConvertXmlToSettingsForSource(MSXML6StoreBSTR &store,
                                                         WindowDescriptor &window, BYTE *pGamma,
                                                         WORD *pMatrix, DWORD &leading,
                                                         DWORD &trailing)
{
    bool result = CScannerSettings_SR::ConvertXmlToSettingsForSource(store, window, pGamma, pMatrix,
                                                                     leading, trailing);
    WindowDescriptor &w = window;
    // Only threshold black-and-white still has ImageComp 0 here; the base has already set halftone
    // and error diffusion to 1. It becomes 8-bit gray JPEG, and GetCurrent reports the threshold
    // for the host to apply.
    if (result && w.get(D::ImageComp) == 0) {
        w.set(D::ImageComp, BYTE(2));
        w.set(D::BitsPerChannel, BYTE(8));
        w.set(D::CompressArg, BYTE(4));
        makeJpeg(w, m_byJpegQualityMax);
        DWORD granule = g_InquiryCopy.get(SorrelInq::GrayPixelBound);
        // Bytes per gray line: Width goes from 1/1200 to 1/1000 inch, then times dots per inch.
        // Example: Width 10200 at XRes 300 gives 8500 * 300 / 1000 = 2550, and a granule of 8
        // gives 2552.
        DWORD bytes = w.get(D::Width) * 10 / 12 * w.get(D::XRes) / 1000;
        if (granule > 1)
            bytes = (bytes + granule - 1) / granule * granule;
        // Split into the low word and the high byte, so up to 24 bits fit.
        w.set(D::PixelNum, WORD(bytes & 0xFFFF));
        w.set(D::HiBytePixelNum, BYTE((bytes >> 16) & 0xFF));
    }
    // Read again, because the block above may have changed it.
    BYTE imageComp = w.get(D::ImageComp);
    // Length is in 1/1200 inch, so the limit is about 14.7 inches. Colour (5) takes CompressArg 3
    // and gray (2) takes 4, as the base gives colour sub-sampling 1 and gray; any other ImageComp
    // keeps its argument.
    if (w.get(D::Length) > kLongWindowLength && w.get(D::CompressType) == 0 && imageComp != 0) {
        if (imageComp == 5)
            w.set(D::CompressArg, BYTE(3));
        else if (imageComp == 2)
            w.set(D::CompressArg, BYTE(4));
        makeJpeg(w, m_byJpegQualityMax);
    }
    return result;
}

BSTR CPQMTScannerSettings::GetCurrent(const WCHAR *sourceID, const WCHAR *side,
                                      MSXML6StoreBSTR *pOut)
{
    std::u16string source = sourceID ? sourceID : u"";
    std::u16string sideText = side ? side : u"";
    // Both values go inside single-quoted XPath literals, where an apostrophe would end the
    // literal. Such calls get the plain current document.
    if (source.find(u'\'') != std::u16string::npos || sideText.find(u'\'') != std::u16string::npos)
        return CZBRScannerSettingsBase::GetCurrent();
    const std::u16string prefix = u"//Item[@Name='DocumentSource'][@ID='" + source
        + u"']/.//Item[@Name='ImageSource'][@Type='" + sideText + u"']";
    const std::u16string monoPath
        = prefix + u"/.//Item[@Name='Stream'][@IsSet='true'][@Type='Mono']";
    if (!settings::HasNode(m_xmlSupported, monoPath))
        return CZBRScannerSettingsBase::GetCurrent();
    // The change is made on a copy parsed from the serialized supported document, so
    // m_xmlSupported keeps its Mono stream set.
    _bstr_t supported;
    MSXML6StoreBSTR copy;
    if (!m_xmlSupported.GetDocumentXML(supported) || !settings::LoadDocument(copy, supported)
        || !settings::Select(copy, monoPath))
        return CZBRScannerSettingsBase::GetCurrent();
    std::u16string thresholdText;
    if (!settings::TextAt(copy, u".//ImageQuality/Threshold/Range/Value", thresholdText))
        return CZBRScannerSettingsBase::GetCurrent();
    // An empty threshold text becomes 128, the base's threshold when none applies; _wtoi turns
    // non-numeric text into 0.
    int threshold = thresholdText.empty() ? 128 : _wtoi(thresholdText.c_str());
    copy.SetAttribute(u"IsSet", u"false");
    if (!settings::Select(copy, prefix + u"/.//Item[@Name='Stream'][@Type='Gray']"))
        return CZBRScannerSettingsBase::GetCurrent();
    copy.SetAttribute(u"IsSet", u"true");
    std::u16string text;
    if (!settings::DocumentText(copy, text))
        return CZBRScannerSettingsBase::GetCurrent();
    // pOut may be null, in which case only the document is returned.
    if (pOut) {
        if (pOut->AddElement(u"ConvertToBWThreshold"))
            pOut->SetText(platform::formatWide(u"%d", threshold).c_str());
        pOut->SelectNode(u"/*");
    }
    // The caller owns the returned BSTR and frees it with SysFreeString.
    return SysAllocStringLen(text.data(), UINT(text.size()));
}
