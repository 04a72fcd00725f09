/*
 * The driver object's metadata document: the Result document of each piece the read path
 * returns, filled from the template resource, the window descriptor, the read counters and
 * the current settings of the piece's document source and side.
 *
 * Decisions:
 * - A bit depth of 0 fails the call as a missing one does: the width divides by it.
 * - A document source ID holding a double quote selects nothing: it would change what the
 *   path selects.
 * - Numbers are written as 64-bit decimals, so an estimated size past 2^31 stays exact.
 * - The sense length of a JPEG side's last piece comes with the lines of its restart pauses
 *   already added by the read path; they are not added again.
 * - The template, the current settings document and what the pieces take from it come from
 *   the job's cache (MetaDataCache); a piece's values fill the prepared template
 *   (ResultTemplate), which gives the document the edits of the loaded template give.
 * - A write to an element the template lacks fails the piece with that write's text, unless
 *   its failure does not count (Page, AddLines, a raw piece's ByteOffset and NumberOfBytes);
 *   the first failure met is the one logged, what the current settings give being read where
 *   the IDs are. A write without a text of its own logs its step's: EstimateImageSize that
 *   of EstimateLength, the interleaved form's per-side IDs those of ImageSource and Stream, a
 *   JPEG piece's NumberOfBytes that of ByteOffset.
 */
#include "scanlld/driver/CZBRSorrelLLD.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/oleaut/bstr.h"

#include "foundation/trace/FuncTrace.h"

#include "scanlld/driver/WindowBits.h"
#include "scanlld/result/LLDError.h"
#include "scanlld/settings/SettingsDeviceData.h"
#include "scanlld/settings/SettingsXml.h"

namespace {

using namespace window_bits;
using Desc = WindowDescriptor::Desc;
using Ext = WindowDescriptor::Ext;
using Slot = ResultTemplate::Slot;

constexpr BYTE kAbilityTruncation = 0x04; /* AbilityEx5: the engine takes truncation lengths */
constexpr BYTE kCompressJpegAddLines = 3;

constexpr const WCHAR *kStreamPath = u".//Item[@Name=\"Stream\"][@IsSet=\"true\"]";
constexpr const WCHAR *kImageSourceShown = u".//Item[@Name=\"ImageSource\"][@IsSet=\"true\"]";

/* What the write of each element logs when the template lacks it; null where the failure of
 * that write does not count. */
constexpr const WCHAR *kWriteFailures[Slot::SlotCount] = {
    u"SetInt(EstimateLength) failed", /* EstimateLength */
    u"SetInt(EstimateLength) failed", /* EstimateImageSize */
    nullptr, /* Page */
    u"SetInt(Image) failed",
    u"SetString(Side) failed",
    u"SetInt(NumberOfLines) failed",
    u"SetString(ScanMode) failed",
    u"SetString(OverScan) failed",
    u"SetInt(BytesPerLine) failed",
    u"SetInt(Resolutions/X) failed",
    u"SetInt(Resolutions/Y) failed",
    u"SetString(DocumentSource) failed",
    u"SetString(ImageSource) failed",
    u"SetString(Stream) failed",
    u"SetString(ImageSource) failed", /* ImageSourceFrontSide */
    u"SetString(ImageSource) failed", /* ImageSourceBackSide */
    u"SetString(Stream) failed", /* StreamFrontSide */
    u"SetString(Stream) failed", /* StreamBackSide */
    u"SetInt(ImageInTheStream) failed",
    u"SetString(Pixels) failed",
    u"SetString(Interleave) failed",
    u"SetInt(Alignment) failed",
    u"SetInt(Length) failed",
    u"SetInt(ImageSize) failed",
    nullptr, /* AddLines */
    u"SetInt(LineOffset) failed",
    u"SetString(Compression) failed",
    u"SetString(LineOrder) failed",
    u"SetString(PixelOrder) failed",
    u"SetString(PixelGender) failed",
    u"SetString(BitOrder) failed",
    u"SetInt(BitsPerPixel) failed",
    u"SetInt(Width) failed",
    u"SetInt(Left) failed",
    u"SetInt(Top) failed",
    u"SetInt(ByteOffset) failed", /* ByteOffset of a JPEG piece */
    u"SetInt(ByteOffset) failed", /* NumberOfBytes of a JPEG piece */
    u"SetContext GammaApplied failed  ",
};

/* What a piece's document is made of, besides the two documents. */
struct Piece {
    const WindowDescriptor &desc;
    DWORD lines;
    DWORD bytes;
    bool endOfImage;
    const std::u16string &sourceID;
    DWORD senseWidth;
    DWORD senseLength;
    bool blankPage;
    /* The selected set's leading overscan is taken by the engine. */
    bool overscan;
    bool multiSource;
    /* The markup of the job's deferred multifeed code's text; empty while there is none. */
    std::u16string errorMarkup;
};

/*
 * Gives the values of one piece's Result document; the first failed step leaves its failure
 * text. What the current document gives is read once per cache entry, its cursor walking the
 * items. Lives on the stack of one call.
 */
class ResultBuilder
{
public:
    ResultBuilder(MetaDataCache::Entry &documents, ScanJob &job, const Piece &piece)
        : documents_(documents), current_(documents.current), job_(job), piece_(piece),
          jpeg_(piece.desc.get(Desc::CompressType) != 0),
          bothSides_((piece.desc.get(Desc::SetCapEx1) & kCapBothSides) != 0),
          sideLines_(piece.desc.lineCount() >> (bothSides_ ? 1 : 0))
    {
    }

    bool perSide();
    bool interleaved();

    const ResultTemplate::Values &values() const { return values_; }
    const std::u16string &failure() const { return failure_; }

private:
    /* Keeps the first failure: a missing element's write does not end the steps. */
    bool fail(const std::u16string &what)
    {
        if (failure_.empty())
            failure_ = u"GenerateMetaData failed because " + what;
        return false;
    }
    /* A write to an element the template lacks fails the piece when its failure counts. */
    void check(Slot slot, bool counts)
    {
        if (!documents_.result->Has(slot) && counts && kWriteFailures[slot])
            fail(kWriteFailures[slot]);
    }
    void put(Slot slot, std::u16string_view markup, bool counts = true)
    {
        check(slot, counts);
        values_.set(slot, markup);
    }
    void putNumber(Slot slot, long long value, bool counts = true)
    {
        check(slot, counts);
        values_.setNumber(slot, value);
    }

    void estimates();
    void resolutions();
    void imageFromTheStream();
    bool selectDocumentSource();
    bool selectImageSource(const std::u16string &type);
    bool selectStream()
    {
        return current_.SelectNode(kStreamPath)
            || fail(u"SetContext(" + std::u16string(kStreamPath) + u") failed");
    }
    /* The ID of the selected item; an item without one counts as not found. */
    bool itemId(std::u16string &id)
    {
        if (!settings::Attribute(current_, u"ID", id) || id.empty())
            return fail(u"SetContext(" + std::u16string(kStreamPath) + u") failed");
        id = ResultTemplate::Escape(id);
        return true;
    }
    const MetaDataCache::StreamValues *sideStream(const std::u16string &side);
    const MetaDataCache::InterleavedValues *bothStreams();
    bool streamIds(MetaDataCache::StreamValues &stream);
    bool idAfter(const std::u16string &path, const std::u16string &list, std::u16string &id);
    bool readFormat(MetaDataCache::FormatValues &format);
    bool formatValues(MetaDataCache::FormatValues &format);
    bool orders(MetaDataCache::FormatValues &format);
    bool bitsAndFrame(MetaDataCache::FormatValues &format);
    bool gammaApplied();
    bool currentText(const WCHAR *path, std::u16string &markup);
    void writeFormat(const MetaDataCache::FormatValues &format);
    void writeLayout(const MetaDataCache::FormatValues &format, bool rawWidth);
    void overScan(bool feederOnly);

    MetaDataCache::Entry &documents_;
    MSXML6StoreBSTR &current_;
    ScanJob &job_;
    const Piece &piece_;
    const bool jpeg_;
    const bool bothSides_;
    /* T: the window's lines of one side. */
    const ULONG sideLines_;
    ResultTemplate::Values values_;
    std::u16string failure_;
};

void ResultBuilder::estimates()
{
    putNumber(Slot::EstimateLength, sideLines_);
    putNumber(Slot::EstimateImageSize,
              static_cast<long long>(sideLines_) * job_.current().bytesPerLine);
    putNumber(Slot::Page, job_.m_ulPageNumber);
    putNumber(Slot::Image, job_.m_ulImageNumber);
}

void ResultBuilder::resolutions()
{
    putNumber(Slot::XResolution, piece_.desc.get(Desc::XRes));
    putNumber(Slot::YResolution, piece_.desc.get(Desc::YRes));
}

void ResultBuilder::overScan(bool feederOnly)
{
    bool on = piece_.overscan && (!feederOnly || (piece_.desc.get(Desc::ADF) & kFeederPage) != 0);
    put(Slot::OverScan, on ? u"On" : u"Off");
}

void ResultBuilder::imageFromTheStream()
{
    long long image = job_.m_ulJobPage;
    if (piece_.sourceID == u"ADF")
        image -= job_.m_ulFeederPages;
    putNumber(Slot::ImageFromTheStream, image);
}

bool ResultBuilder::selectDocumentSource()
{
    if (!current_.SelectNode(u"/*"))
        return fail(u"SeekRootNode() failed");
    std::u16string xpath = u"//Item[@Name=\"DocumentSource\"][@ID=\"" + piece_.sourceID + u"\"]";
    if (piece_.sourceID.find(u'"') != std::u16string::npos || !current_.SelectNode(xpath.c_str()))
        return fail(u"SetContext(" + xpath + u") failed");
    return true;
}

bool ResultBuilder::selectImageSource(const std::u16string &type)
{
    std::u16string xpath
        = u".//Item[@Name=\"ImageSource\"][@Type=\"" + type + u"\"][@IsSet=\"true\"]";
    return current_.SelectNode(xpath.c_str())
        || fail(u"SetContext(" + std::u16string(kImageSourceShown) + u") failed");
}

bool ResultBuilder::idAfter(const std::u16string &path, const std::u16string &list,
                            std::u16string &id)
{
    const std::u16string marker = list + u"/List/Item[@ID=\"";
    size_t at = path.find(marker);
    if (at == std::u16string::npos)
        return fail(u"strTemp.find(" + list + u") failed");
    size_t begin = at + marker.size();
    size_t end = path.find(u'"', begin);
    if (end == std::u16string::npos || end == begin)
        return fail(u"strTemp.find(" + list + u" ID) failed");
    id = ResultTemplate::Escape(std::u16string_view(path).substr(begin, end - begin));
    return true;
}

bool ResultBuilder::streamIds(MetaDataCache::StreamValues &stream)
{
    std::u16string path;
    if (!CZBRScannerSettingsBase::GetNodeXPath(current_, path))
        return fail(u"strTemp.find(DocumentSources) failed");
    return idAfter(path, u"DocumentSources", stream.documentSource)
        && idAfter(path, u"ImageSources", stream.imageSource)
        && idAfter(path, u"Streams", stream.stream);
}

/* The set stream of the side's set image source, below the source's item, and what it
 * gives; null when a step failed. */
const MetaDataCache::StreamValues *ResultBuilder::sideStream(const std::u16string &side)
{
    std::optional<MetaDataCache::StreamValues> &cached = documents_.streams[side == u"Back"];
    if (cached)
        return &*cached;
    MetaDataCache::StreamValues stream;
    if (!selectDocumentSource() || !selectImageSource(side) || !selectStream() || !streamIds(stream)
        || !readFormat(stream.format))
        return nullptr;
    return &cached.emplace(std::move(stream));
}

/* The back's IDs first, then the front's, whose stream gives the Format. */
const MetaDataCache::InterleavedValues *ResultBuilder::bothStreams()
{
    std::optional<MetaDataCache::InterleavedValues> &cached = documents_.interleaved;
    if (cached)
        return &*cached;
    MetaDataCache::InterleavedValues both;
    both.documentSource = ResultTemplate::Escape(piece_.sourceID);
    if (!selectDocumentSource() || !selectImageSource(u"Back") || !itemId(both.backImageSource)
        || !selectStream() || !itemId(both.backStream) || !selectDocumentSource()
        || !selectImageSource(u"Front") || !itemId(both.frontImageSource) || !selectStream()
        || !itemId(both.frontStream) || !readFormat(both.format))
        return nullptr;
    return &cached.emplace(std::move(both));
}

bool ResultBuilder::currentText(const WCHAR *path, std::u16string &markup)
{
    std::u16string text;
    if (!settings::TextAt(current_, path, text))
        return fail(u"GetString(" + std::u16string(path) + u") failed");
    markup = ResultTemplate::Escape(text);
    return true;
}

/* From the selected stream: its Format's values, bit depth and frame. */
bool ResultBuilder::readFormat(MetaDataCache::FormatValues &format)
{
    return formatValues(format) && orders(format) && bitsAndFrame(format);
}

/* Pixels, Interleave and Alignment; the cursor ends on Format. */
bool ResultBuilder::formatValues(MetaDataCache::FormatValues &format)
{
    if (!current_.SelectNode(u"Format"))
        return fail(u"SetContext(Format) failed");
    if (!currentText(u"Pixels/Enum/Value[@IsCurrent=\"true\"]", format.pixels))
        return false;
    if (format.pixels != u"SingleChannel"
        && !currentText(u"Interleaves/Enum/Value[@IsCurrent=\"true\"]",
                        format.interleave.emplace()))
        return false;
    constexpr const WCHAR *alignmentPath = u"Alignments/Range/Value";
    format.alignment = current_.GetIntAt(alignmentPath, 0);
    if (format.alignment < 1)
        return fail(u"GetInt(" + std::u16string(alignmentPath) + u") failed");
    return true;
}

/* From Format: the four orders; the cursor ends on the stream. */
bool ResultBuilder::orders(MetaDataCache::FormatValues &format)
{
    const std::pair<const WCHAR *, std::u16string *> kOrders[] = {
        {u"LineOrders/Enum/Value[@IsCurrent=\"true\"]", &format.lineOrder},
        {u"PixelOrders/Enum/Value[@IsCurrent=\"true\"]", &format.pixelOrder},
        {u"PixelGenders/Enum/Value[@IsCurrent=\"true\"]", &format.pixelGender},
        {u"BitOrders/Enum/Value[@IsCurrent=\"true\"]", &format.bitOrder},
    };
    for (const auto &[source, target] : kOrders)
        if (!currentText(source, *target))
            return false;
    return current_.MoveToParent() || fail(u"SeekParent() failed");
}

/* The stream's bit depth, and its frame in thousandths of an inch. */
bool ResultBuilder::bitsAndFrame(MetaDataCache::FormatValues &format)
{
    format.bitsPerPixel = current_.GetAttributeInt(u"BitDepth", -1);
    if (format.bitsPerPixel <= 0)
        return fail(u"GetAttributeInt(kBITDEPTH) failed");
    const std::pair<const WCHAR *, long long *> kEdges[] = {
        {u"Frame/Left", &format.frameLeft},
        {u"Frame/Top", &format.frameTop},
    };
    for (const auto &[source, target] : kEdges) {
        *target = current_.GetIntAt(source, -1);
        if (*target < 0)
            return fail(u"GetInt(" + std::u16string(source) + u") failed");
    }
    return true;
}

/* The Format's pixels, interleave and alignment. */
void ResultBuilder::writeFormat(const MetaDataCache::FormatValues &format)
{
    put(Slot::Pixels, format.pixels);
    if (format.interleave)
        put(Slot::Interleave, *format.interleave);
    putNumber(Slot::Alignment, format.alignment);
}

/* The Format's orders, the bit depth, the width and the frame as pixels of the window. */
void ResultBuilder::writeLayout(const MetaDataCache::FormatValues &format, bool rawWidth)
{
    put(Slot::LineOrder, format.lineOrder);
    put(Slot::PixelOrder, format.pixelOrder);
    put(Slot::PixelGender, format.pixelGender);
    put(Slot::BitOrder, format.bitOrder);
    putNumber(Slot::BitsPerPixel, format.bitsPerPixel);
    putNumber(Slot::Width,
              rawWidth
                  ? static_cast<long long>(job_.current().bytesPerLine) * 8 / format.bitsPerPixel
                  : static_cast<long long>(piece_.senseWidth));
    putNumber(Slot::Left, format.frameLeft * piece_.desc.get(Desc::XRes) / 1000);
    putNumber(Slot::Top, format.frameTop * piece_.desc.get(Desc::YRes) / 1000);
}

bool ResultBuilder::gammaApplied()
{
    if (!documents_.gammaApplied) {
        if (!current_.SelectNode(u"/*"))
            return fail(u"SeekRootNode() failed");
        documents_.gammaApplied = settings::HasNode(
            current_, u"./UseVRSGammaTable/Enum/Value[.='On'][@IsCurrent='true']");
    }
    if (*documents_.gammaApplied)
        put(Slot::GammaApplied, u"1");
    return true;
}

bool ResultBuilder::perSide()
{
    const bool back = job_.m_bBackSide;
    SideState &side = job_.current();
    estimates();

    bool swapped = job_.m_ulJobPage == 1 && (job_.m_bPaperFlagA || job_.m_bPaperFlagB) && bothSides_
        && !piece_.multiSource;
    const std::u16string sideText = back != swapped ? u"Back" : u"Front";
    put(Slot::Side, back != swapped ? u"Back" : u"Front");
    putNumber(Slot::NumberOfLines, piece_.lines);
    put(Slot::ScanMode, bothSides_ ? u"Duplex" : u"Simplex");
    overScan(true);

    const WindowDescriptor &desc = piece_.desc;
    if (piece_.endOfImage && desc.get(Ext::CropStraighten) != 0 && piece_.senseWidth != 0) {
        const DWORD w = piece_.senseWidth;
        const BYTE comp = desc.get(Desc::ImageComp);
        side.bytesPerLine = comp <= 1 ? (w + 7) / 8 : comp == kImageCompColour ? 3 * w : w;
    }
    putNumber(Slot::BytesPerLine, side.bytesPerLine);
    resolutions();

    const MetaDataCache::StreamValues *stream = sideStream(sideText);
    if (!stream)
        return false;
    put(Slot::DocumentSource, stream->documentSource);
    put(Slot::ImageSource, stream->imageSource);
    put(Slot::Stream, stream->stream);
    imageFromTheStream();
    writeFormat(stream->format);

    long long length = 0;
    long long imageSize = 0;
    long long addLines = 0;
    if (piece_.endOfImage) {
        imageSize = side.bytes;
        if (jpeg_ || (desc.get(Ext::CropStraighten) != 0 && piece_.senseLength != 0)) {
            length = piece_.senseLength;
            if (desc.get(Desc::CompressType) == kCompressJpegAddLines
                && piece_.senseLength < sideLines_)
                addLines = sideLines_ - piece_.senseLength;
        } else {
            length = job_.m_bPadArmed ? side.contentLines : side.lines;
        }
    }
    putNumber(Slot::Length, length);
    putNumber(Slot::ImageSize, imageSize);
    putNumber(Slot::AddLines, addLines);
    if (piece_.endOfImage && job_.m_errDFDErrWait != 0)
        values_.appendError(job_.m_errDFDErrWait, piece_.errorMarkup);

    const long long linesBefore = static_cast<long long>(side.lines) - piece_.lines;
    const long long bytesBefore = static_cast<long long>(side.streamBytes) - piece_.bytes;
    putNumber(Slot::LineOffset, jpeg_ ? bytesBefore : linesBefore);
    put(Slot::Compression, jpeg_ ? u"JPG" : u"None");
    writeLayout(stream->format, !jpeg_);

    if (jpeg_) {
        values_.remove(Slot::NumberOfLines);
        values_.remove(Slot::BytesPerLine);
        putNumber(Slot::ByteOffset, bytesBefore);
        putNumber(Slot::NumberOfBytes, piece_.bytes);
    } else {
        putNumber(Slot::ByteOffset, linesBefore * side.bytesPerLine, false);
        putNumber(Slot::NumberOfBytes, static_cast<long long>(side.bytesPerLine) * piece_.lines,
                  false);
    }

    if (!gammaApplied())
        return false;
    if (piece_.blankPage)
        values_.appendPageWasBlank();
    return failure_.empty();
}

bool ResultBuilder::interleaved()
{
    estimates();
    put(Slot::Side, u"Both");
    putNumber(Slot::LineOffset, static_cast<long long>(job_.m_Front.lines) - piece_.lines);
    putNumber(Slot::NumberOfLines, piece_.lines);
    put(Slot::ScanMode, u"Duplex");
    overScan(false);
    putNumber(Slot::BytesPerLine, job_.current().bytesPerLine);
    resolutions();

    const MetaDataCache::InterleavedValues *both = bothStreams();
    if (!both)
        return false;
    put(Slot::DocumentSource, both->documentSource);
    put(Slot::ImageSource, u"");
    put(Slot::Stream, u"");
    put(Slot::ImageSourceFrontSide, both->frontImageSource);
    put(Slot::ImageSourceBackSide, both->backImageSource);
    put(Slot::StreamFrontSide, both->frontStream);
    put(Slot::StreamBackSide, both->backStream);
    imageFromTheStream();
    writeFormat(both->format);
    put(Slot::Compression, u"None");
    putNumber(Slot::Length, piece_.endOfImage ? job_.m_Front.lines / 2 : 0);
    putNumber(Slot::AddLines, 0);
    writeLayout(both->format, piece_.desc.get(Ext::CropStraighten) == 0);
    return gammaApplied() && failure_.empty();
}

} // namespace

MetaDataCache::Entry *CZBRSorrelLLD::MetaDataDocuments(const std::u16string &sourceID,
                                                       const std::u16string &side)
{
    if (MetaDataCache::Entry *cached = m_MetaDataCache.Find(sourceID, side))
        return cached;
    auto entry = std::make_unique<MetaDataCache::Entry>();
    entry->documentSourceID = sourceID;
    entry->side = side;

    BSTR text = nullptr;
    if (!GetXMLfromResources(GetDriverModule(), &text, IDR_XML_RESULT_TEMPLATE)) {
        LOG_ERROR(u"GenerateMetaData failed because GetXMLfromResources() failed");
        return nullptr;
    }
    platform::UniqueBstr metaData(text);
    MSXML6StoreBSTR result;
    if (!settings::LoadDocument(result, metaData.get())) {
        LOG_ERROR(u"GenerateMetaData failed because ParseXML(strMetaData) failed");
        return nullptr;
    }
    platform::UniqueBstr currentSet(
        m_pSettings ? m_pSettings->GetCurrent(sourceID.c_str(), side.c_str(), &result) : nullptr);
    if (!currentSet) {
        LOG_ERROR(u"GenerateMetaData failed because GetCurrent() failed");
        return nullptr;
    }
    if (!settings::LoadDocument(entry->current, currentSet.get())) {
        LOG_ERROR(u"GenerateMetaData failed because ParseXML(strCurrenSet) failed");
        return nullptr;
    }
    entry->result = ResultTemplate::Prepare(result);
    if (!entry->result) {
        LOG_ERROR(u"GenerateMetaData failed because ParseXML(strMetaData) failed");
        return nullptr;
    }
    return &m_MetaDataCache.Add(std::move(entry));
}

bool CZBRSorrelLLD::GenerateMetaData(const WindowDescriptor &desc, DWORD dwLines, DWORD dwBytes,
                                     bool bEndOfImage, BSTR *pstrMetaData,
                                     const WCHAR *szDocumentSourceID, DWORD dwSenseWidth,
                                     DWORD dwSenseLength, DWORD /*dwSenseSize*/, bool bBlankPage)
{
    bool result = false;
    FUNC_TRACE(u"GenerateMetaData");
    FUNC_TRACE_RETURN(
        SetReturnBool, &result, u"dwLines = %d, bEndOfImage = %d, pstrMetaData = 0x%X", dwLines,
        int(bEndOfImage), static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(pstrMetaData)));
    if (!pstrMetaData)
        return result;
    FUNC_TRACE_OUTPUT_PARAMS(u"*pstrMetaData = \r\n%s", pstrMetaData, FUNC_TRACE_PARAM_PTR);
    *pstrMetaData = nullptr;

    const std::u16string sourceID = szDocumentSourceID ? szDocumentSourceID : u"";
    MetaDataCache::Entry *documents
        = MetaDataDocuments(sourceID, m_Job.m_bBackSide ? u"Back" : u"Front");
    if (!documents)
        return result;

    Piece piece {desc,
                 dwLines,
                 dwBytes,
                 bEndOfImage,
                 sourceID,
                 dwSenseWidth,
                 dwSenseLength,
                 bBlankPage,
                 (g_InquiryCopy.get(SorrelInq::AbilityEx5) & kAbilityTruncation) != 0
                     && m_pSettings->SelectedSet().overscanLeading != 0,
                 m_pSettings->m_bAdfWithFlatbed,
                 {}};
    if (bEndOfImage && m_Job.m_errDFDErrWait != 0) {
        const WCHAR *text = GetLLDErrorText(m_Job.m_errDFDErrWait);
        piece.errorMarkup = ResultTemplate::Escape(
            text ? std::u16string(text) : GetLastErrorString(m_Job.m_errDFDErrWait));
    }

    ResultBuilder builder(*documents, m_Job, piece);
    const bool interleaved = (desc.get(Desc::SetCapEx1) & kCapBothSides) != 0
        && m_Job.m_bInterleaved && desc.get(Desc::CompressType) == 0;
    if (!(interleaved ? builder.interleaved() : builder.perSide())) {
        LOG_ERROR(u"%s", builder.failure().c_str());
        return result;
    }
    *pstrMetaData = documents->result->Fill(builder.values());
    result = *pstrMetaData != nullptr;
    return result;
}
