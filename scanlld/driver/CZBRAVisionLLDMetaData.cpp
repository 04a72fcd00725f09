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
 * - The template and the current settings document come from the job's cache
 *   (MetaDataCache); the document built is the same as one from freshly loaded documents.
 */
#include "scanlld/driver/CZBRAVisionLLD.h"

#include <memory>
#include <string>

#include "platform/oleaut/comutil.h"

#include "foundation/trace/FuncTrace.h"

#include "scanlld/driver/WindowBits.h"
#include "scanlld/result/LLDError.h"
#include "scanlld/settings/SettingsDeviceData.h"
#include "scanlld/settings/SettingsXml.h"

namespace {

using namespace window_bits;
using Desc = WindowDescriptor::Desc;
using Ext = WindowDescriptor::Ext;

// Tested against the inquiry copy's AbilityEx5 byte in GenerateMetaData; a piece's overscan counts
// as on only when this bit is set and the selected set's leading overscan is nonzero.
constexpr BYTE kAbilityTruncation = 0x04; /* AbilityEx5: the engine takes truncation lengths */
// The CompressType value for which perSide reports in AddLines how many lines a JPEG side's last
// piece falls short of the side's window lines; other compression types report 0.
constexpr BYTE kCompressJpegAddLines = 3;

// Both paths start with .// and so search below wherever the current store's cursor rests: the
// stream under the image source, and the image source under the document source.
constexpr const WCHAR *kStreamPath = u".//Item[@Name=\"Stream\"][@IsSet=\"true\"]";
constexpr const WCHAR *kImageSourceShown = u".//Item[@Name=\"ImageSource\"][@IsSet=\"true\"]";

// Copies the ASCII digits and sign from std::to_string one char at a time; the 64-bit input keeps
// products such as 100000 lines × 50000 bytes = 5000000000 exact.
std::u16string decimal(long long value)
{
    std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

/* What a piece's document is made of, besides the two documents. */
struct Piece {
    // References: a Piece lives only within one GenerateMetaData call and must not outlive the
    // descriptor and source ID it was built from.
    const WindowDescriptor &desc;
    // The counts of this piece alone; offsets come from subtracting them from the side's running
    // totals.
    DWORD lines;
    DWORD bytes;
    // Only the last piece of an image gets a length, image size, error code and added lines;
    // earlier pieces write 0 for these.
    bool endOfImage;
    const std::u16string &sourceID;
    // Written as the width when the width is not derived from bytes per line, and used to
    // recompute bytes per line for a CropStraighten last piece.
    DWORD senseWidth;
    DWORD senseLength;
    // Adds an empty PageWasBlank element at the end of perSide; the interleaved path does not use
    // it.
    bool blankPage;
    /* The selected set's leading overscan is taken by the engine. */
    bool overscan;
    // Taken from m_bAdfWithFlatbed; while true, the first page's side is never swapped.
    bool multiSource;
    /* The text of the job's deferred multifeed code; empty while there is none. */
    std::u16string errorText;
};

/*
 * Fills the Result document of one piece; the first failed step leaves its failure text.
 * The result store's cursor rests on the document element between steps; the current
 * store's cursor walks the items. Lives on the stack of one call.
 */
class ResultBuilder
{
public:
    // sideLines_ halves the window's line count when both sides are set: 2200 lines gives 1100 per
    // side, and a simplex window keeps 2200.
    ResultBuilder(MetaDataCache::Entry &documents, ScanJob &job, const Piece &piece)
        : documents_(documents), result_(documents.result), current_(documents.current), job_(job),
          piece_(piece), jpeg_(piece.desc.get(Desc::CompressType) != 0),
          bothSides_((piece.desc.get(Desc::SetCapEx1) & kCapBothSides) != 0),
          sideLines_(piece.desc.lineCount() >> (bothSides_ ? 1 : 0))
    {
    }

    // GenerateMetaData calls exactly one of these, then reads failure() when it returned false.
    bool perSide();
    bool interleaved();

    const std::u16string &failure() const { return failure_; }

private:
    // Always returns false, so each step is written as write || fail(...) and chained with &&,
    // which stops at the first failure.
    bool fail(const std::u16string &what)
    {
        failure_ = u"GenerateMetaData failed because " + what;
        return false;
    }
    // The path is relative to Result, where the result store's cursor rests between steps.
    bool setText(const WCHAR *path, const std::u16string &text, const std::u16string &name)
    {
        return result_.SetTextAt(path, text.c_str()) || fail(u"SetString(" + name + u") failed");
    }
    bool setNumber(const WCHAR *path, long long value, const std::u16string &name)
    {
        return result_.SetTextAt(path, decimal(value).c_str())
            || fail(u"SetInt(" + name + u") failed");
    }
    /* A write whose failure the document does without. */
    void setNumberOrSkip(const WCHAR *path, long long value)
    {
        // The return value is ignored, so a template without this element still yields a document.
        result_.SetTextAt(path, decimal(value).c_str());
    }
    /* Appends an element under Result; the cursor returns to Result. */
    bool append(const WCHAR *name, const std::u16string *text)
    {
        // SetText applies to the element just added, so the cursor is put back on Result even when
        // a step fails, keeping later relative paths valid.
        bool added = result_.AddElement(name) && (!text || result_.SetText(text->c_str()));
        result_.SelectNode(u"/*");
        return added;
    }

    bool estimates();
    bool resolutions();
    bool imageFromTheStream();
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
        // An ID attribute that is present but empty also fails.
        return (settings::Attribute(current_, u"ID", id) && !id.empty())
            || fail(u"SetContext(" + std::u16string(kStreamPath) + u") failed");
    }
    /* The set stream of the side's set image source, below the source's item. */
    bool selectSideStream(const std::u16string &side)
    {
        // When the cache entry restores the side's stream, the three selections are skipped; the
        // position is kept only after all three succeed.
        const auto item = side == u"Back" ? MetaDataCache::Entry::BackStream
                                          : MetaDataCache::Entry::FrontStream;
        if (documents_.Restore(item))
            return true;
        // Order matters: each selection is relative to the previous one, going from the source to
        // that side's image source to its set stream.
        if (!selectDocumentSource() || !selectImageSource(side) || !selectStream())
            return false;
        documents_.Keep(item);
        return true;
    }
    bool streamIds(std::u16string &source, std::u16string &image, std::u16string &stream);
    bool idAfter(const std::u16string &path, const std::u16string &list, std::u16string &id);
    bool formatValues();
    bool orders();
    bool bitsAndWidth(bool rawWidth);
    bool frame();
    bool gammaApplied();
    bool currentText(const WCHAR *path, std::u16string &text);
    bool overScan(bool feederOnly);

    MetaDataCache::Entry &documents_;
    MSXML6StoreBSTR &result_;
    MSXML6StoreBSTR &current_;
    ScanJob &job_;
    const Piece &piece_;
    const bool jpeg_;
    const bool bothSides_;
    /* T: the window's lines of one side. */
    const ULONG sideLines_;
    long long bitsPerPixel_ = 0;
    std::u16string failure_;
};

bool ResultBuilder::estimates()
{
    // sideLines_ is widened before the multiplication, so the estimated size cannot wrap at 32
    // bits.
    if (!setNumber(u"EstimateLength", sideLines_, u"EstimateLength")
        || !setNumber(u"EstimateImageSize",
                      static_cast<long long>(sideLines_) * job_.m_ulBytesPerLine,
                      u"EstimateLength"))
        return false;
    // The page number is optional, but the image number must be written.
    setNumberOrSkip(u"Address/Page", job_.m_ulPageNumber);
    return setNumber(u"Address/Image", job_.m_ulImageNumber, u"Image");
}

bool ResultBuilder::resolutions()
{
    return setNumber(u"Resolutions/X", piece_.desc.get(Desc::XRes), u"Resolutions/X")
        && setNumber(u"Resolutions/Y", piece_.desc.get(Desc::YRes), u"Resolutions/Y");
}

bool ResultBuilder::overScan(bool feederOnly)
{
    // The per-side path also requires kFeederPage in the descriptor's ADF byte; the interleaved
    // path reports overscan without that check.
    bool on = piece_.overscan && (!feederOnly || (piece_.desc.get(Desc::ADF) & kFeederPage) != 0);
    return setText(u"Address/OverScan", on ? u"On" : u"Off", u"OverScan");
}

bool ResultBuilder::imageFromTheStream()
{
    // For the ADF source the feeder page count is subtracted: job page 7 with 4 gives 3. Working
    // in long long makes a larger count give a negative number instead of wrapping.
    long long image = job_.m_ulJobPage;
    if (piece_.sourceID == u"ADF")
        image -= job_.m_ulFeederPages;
    return setNumber(u"Address/ImageFromTheStream", image, u"ImageInTheStream");
}

bool ResultBuilder::selectDocumentSource()
{
    // A kept position skips the root seek and the absolute search.
    if (documents_.Restore(MetaDataCache::Entry::DocumentSource))
        return true;
    if (!current_.SelectNode(u"/*"))
        return fail(u"SeekRootNode() failed");
    std::u16string xpath = u"//Item[@Name=\"DocumentSource\"][@ID=\"" + piece_.sourceID + u"\"]";
    // The quote check comes first, so an ID holding a quote fails before it is spliced into the
    // path.
    if (piece_.sourceID.find(u'"') != std::u16string::npos || !current_.SelectNode(xpath.c_str()))
        return fail(u"SetContext(" + xpath + u") failed");
    documents_.Keep(MetaDataCache::Entry::DocumentSource);
    return true;
}

bool ResultBuilder::selectImageSource(const std::u16string &type)
{
    std::u16string xpath
        = u".//Item[@Name=\"ImageSource\"][@Type=\"" + type + u"\"][@IsSet=\"true\"]";
    // Relative to the document source item; only an image source of this Type with IsSet true
    // matches.
    return current_.SelectNode(xpath.c_str())
        || fail(u"SetContext(" + std::u16string(kImageSourceShown) + u") failed");
}

// Takes the quoted ID that follows list/List/Item[@ID=" in a node's path text. With list
// ImageSources and ...ImageSources/List/Item[@ID="F1"]/..., begin lands on F and end on the
// closing quote, giving F1. An empty ID fails.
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
    id = path.substr(begin, end - begin);
    return true;
}

// The cursor must be on the stream node, and its path text must contain all three list markers.
bool ResultBuilder::streamIds(std::u16string &source, std::u16string &image, std::u16string &stream)
{
    std::u16string path;
    if (!CZBRScannerSettingsBase::GetNodeXPath(current_, path))
        return fail(u"strTemp.find(DocumentSources) failed");
    return idAfter(path, u"DocumentSources", source) && idAfter(path, u"ImageSources", image)
        && idAfter(path, u"Streams", stream);
}

bool ResultBuilder::currentText(const WCHAR *path, std::u16string &text)
{
    return settings::TextAt(current_, path, text)
        || fail(u"GetString(" + std::u16string(path) + u") failed");
}

/* From the stream: Pixels, Interleave and Alignment; the cursor ends on Format. */
bool ResultBuilder::formatValues()
{
    // Format is selected relative to the stream, and the cursor stays there for orders().
    if (!current_.SelectNode(u"Format"))
        return fail(u"SetContext(Format) failed");
    std::u16string pixels;
    if (!currentText(u"Pixels/Enum/Value[@IsCurrent=\"true\"]", pixels)
        || !setText(u"Format/Pixels", pixels, u"Pixels"))
        return false;
    // A single-channel stream writes no Interleave, so the template's value stands.
    if (pixels != u"SingleChannel") {
        std::u16string interleave;
        if (!currentText(u"Interleaves/Enum/Value[@IsCurrent=\"true\"]", interleave)
            || !setText(u"Format/Interleave", interleave, u"Interleave"))
            return false;
    }
    constexpr const WCHAR *alignmentPath = u"Alignments/Range/Value";
    // A missing alignment reads as 0 and fails, as does any value below 1.
    int alignment = current_.GetIntAt(alignmentPath, 0);
    if (alignment < 1)
        return fail(u"GetInt(" + std::u16string(alignmentPath) + u") failed");
    return setNumber(u"Format/Alignment", alignment, u"Alignment");
}

/* From Format: the four orders; the cursor ends on the stream. */
bool ResultBuilder::orders()
{
    // Paths are relative to Format, where formatValues left the cursor; MoveToParent then returns
    // the cursor to the stream for BitDepth and Frame.
    static constexpr struct {
        const WCHAR *source;
        const WCHAR *target;
        const WCHAR *name;
    } kOrders[] = {
        {u"LineOrders/Enum/Value[@IsCurrent=\"true\"]", u"Format/LineOrder", u"LineOrder"},
        {u"PixelOrders/Enum/Value[@IsCurrent=\"true\"]", u"Format/PixelOrder", u"PixelOrder"},
        {u"PixelGenders/Enum/Value[@IsCurrent=\"true\"]", u"Format/PixelGender", u"PixelGender"},
        {u"BitOrders/Enum/Value[@IsCurrent=\"true\"]", u"Format/BitOrder", u"BitOrder"},
    };
    for (const auto &order : kOrders) {
        std::u16string value;
        if (!currentText(order.source, value) || !setText(order.target, value, order.name))
            return false;
    }
    return current_.MoveToParent() || fail(u"SeekParent() failed");
}

bool ResultBuilder::bitsAndWidth(bool rawWidth)
{
    // Read from the stream node, so it must follow orders(); a value of 0 or below fails before
    // the division.
    bitsPerPixel_ = current_.GetAttributeInt(u"BitDepth", -1);
    if (bitsPerPixel_ <= 0)
        return fail(u"GetAttributeInt(kBITDEPTH) failed");
    if (!setNumber(u"Format/BitsPerPixel", bitsPerPixel_, u"BitsPerPixel"))
        return false;
    // A raw width is derived from bytes: 2550 bytes per line at 24 bits gives 2550·8/24 = 850
    // pixels. Otherwise the sensed width is written unchanged.
    long long width = rawWidth ? static_cast<long long>(job_.m_ulBytesPerLine) * 8 / bitsPerPixel_
                               : static_cast<long long>(piece_.senseWidth);
    return setNumber(u"ImageDimensions/Width", width, u"Width");
}

/* The stream's frame in thousandths of an inch, as pixels of the window. */
bool ResultBuilder::frame()
{
    // Each edge is scaled by its axis's resolution with integer division: a Left of 500 at 300 dpi
    // gives 500·300/1000 = 150 pixels.
    static constexpr struct {
        const WCHAR *source;
        const WCHAR *target;
        const WCHAR *name;
        RecordField<WORD> resolution;
    } kEdges[] = {
        {u"Frame/Left", u"ImageDimensions/Left", u"Left", Desc::XRes},
        {u"Frame/Top", u"ImageDimensions/Top", u"Top", Desc::YRes},
    };
    for (const auto &edge : kEdges) {
        int value = current_.GetIntAt(edge.source, -1);
        if (value < 0)
            return fail(u"GetInt(" + std::u16string(edge.source) + u") failed");
        if (!setNumber(edge.target,
                       static_cast<long long>(value) * piece_.desc.get(edge.resolution) / 1000,
                       edge.name))
            return false;
    }
    return true;
}

bool ResultBuilder::gammaApplied()
{
    // Moves the current store's cursor to the root; GammaApplied is written only when the gamma
    // table enum's current value is On, otherwise the template's value stands.
    if (!current_.SelectNode(u"/*"))
        return fail(u"SeekRootNode() failed");
    if (!settings::HasNode(current_, u"./UseVRSGammaTable/Enum/Value[.='On'][@IsCurrent='true']"))
        return true;
    return result_.SetTextAt(u"GammaApplied", u"1") || fail(u"SetContext GammaApplied failed  ");
}

bool ResultBuilder::perSide()
{
    const bool back = job_.m_bBackSide;
    // The side state holds the running line, byte and stream byte totals used for the offsets
    // below.
    SideState &side = job_.current();
    if (!estimates())
        return false;

    // On the job's first page, a duplex scan with either paper flag set and no multi-source
    // setting reports the opposite side, because back != swapped flips Front and Back.
    bool swapped = job_.m_ulJobPage == 1 && (job_.m_bPaperFlagA || job_.m_bPaperFlagB) && bothSides_
        && !piece_.multiSource;
    const std::u16string sideText = back != swapped ? u"Back" : u"Front";
    if (!setText(u"Address/Side", sideText, u"Side")
        || !setNumber(u"Address/NumberOfLines", piece_.lines, u"NumberOfLines")
        || !setText(u"Address/ScanMode", bothSides_ ? u"Duplex" : u"Simplex", u"ScanMode")
        || !overScan(true))
        return false;

    const WindowDescriptor &desc = piece_.desc;
    // For a CropStraighten last piece, bytes per line come from the sensed width. With comp ≤ 1
    // there is one bit per pixel rounded up (1700 px gives 213), colour uses three bytes per pixel
    // and anything else uses one. The job's value is updated, so every later write uses it.
    if (piece_.endOfImage && desc.get(Ext::CropStraighten) != 0 && piece_.senseWidth != 0) {
        const DWORD w = piece_.senseWidth;
        const BYTE comp = desc.get(Desc::ImageComp);
        job_.m_ulBytesPerLine = comp <= 1 ? (w + 7) / 8 : comp == kImageCompColour ? 3 * w : w;
    }
    if (!setNumber(u"Format/BytesPerLine", job_.m_ulBytesPerLine, u"BytesPerLine")
        || !resolutions())
        return false;

    std::u16string sourceId, imageId, streamId;
    // selectSideStream must run first, because streamIds and formatValues work from the stream
    // node it selects.
    if (!selectSideStream(sideText) || !streamIds(sourceId, imageId, streamId)
        || !setText(u"Address/DocumentSource", sourceId, u"DocumentSource")
        || !setText(u"Address/ImageSource", imageId, u"ImageSource")
        || !setText(u"Address/Stream", streamId, u"Stream") || !imageFromTheStream()
        || !formatValues())
        return false;

    long long length = 0;
    long long imageSize = 0;
    long long addLines = 0;
    // Length and ImageSize stay 0 on every piece before the end of the image.
    if (piece_.endOfImage) {
        imageSize = side.bytes;
        // JPEG, or CropStraighten with a sensed length, writes the sensed length. Under the
        // add-lines compression, a sensed 1000 against 1100 side lines gives AddLines 100.
        if (jpeg_ || (desc.get(Ext::CropStraighten) != 0 && piece_.senseLength != 0)) {
            length = piece_.senseLength;
            if (desc.get(Desc::CompressType) == kCompressJpegAddLines
                && piece_.senseLength < sideLines_)
                addLines = sideLines_ - piece_.senseLength;
        } else {
            // With padding armed, contentLines is written in place of the line total.
            length = job_.m_bPadArmed ? side.contentLines : side.lines;
        }
    }
    if (!setNumber(u"ImageDimensions/Length", length, u"Length")
        || !setNumber(u"ImageSize", imageSize, u"ImageSize"))
        return false;
    setNumberOrSkip(u"ImageDimensions/AddLines", addLines);
    // ErrorCode and Description are added under Result, and the cursor goes back to Result after
    // each addition, failed or not.
    if (piece_.endOfImage && job_.m_errDFDErrWait != 0) {
        const std::u16string code = decimal(job_.m_errDFDErrWait);
        if (!result_.AddElement(u"ErrorCode")) {
            result_.SelectNode(u"/*");
            return fail(u"CreateNode failed");
        }
        bool written = result_.SetText(code.c_str());
        result_.SelectNode(u"/*");
        if (!written)
            return fail(u"SetInt(m_errDFDErrWait) failed");
        if (!append(u"Description", &piece_.errorText))
            return fail(u"CreateNode failed");
    }

    // The side's line total less this piece's lines, e.g. 3000 − 500 = 2500; long long allows a
    // negative result.
    const long long linesBefore = static_cast<long long>(side.lines) - piece_.lines;
    // JPEG writes 0 here and rewrites LineOffset below from stream bytes; its width is the sensed
    // width.
    if (!setNumber(u"Address/LineOffset", jpeg_ ? 0 : linesBefore, u"LineOffset")
        || !setText(u"Format/Compression", jpeg_ ? u"JPG" : u"None", u"Compression") || !orders()
        || !bitsAndWidth(!jpeg_) || !frame())
        return false;

    if (jpeg_) {
        // JPEG pieces are described in bytes, so these two template elements are removed, with the
        // cursor restored after each.
        for (const WCHAR *path : {u"Address/NumberOfLines", u"Format/BytesPerLine"}) {
            if (result_.SelectNode(path))
                result_.DeleteNode();
            result_.SelectNode(u"/*");
        }
        // The side's stream byte total less this piece's bytes, written both as the byte offset
        // and as the line offset.
        const long long bytesBefore = static_cast<long long>(side.streamBytes) - piece_.bytes;
        if (!setNumber(u"Address/LineOffset", bytesBefore, u"LineOffset")
            || !setNumber(u"Address/ByteOffset", bytesBefore, u"ByteOffset")
            || !setNumber(u"Address/NumberOfBytes", piece_.bytes, u"ByteOffset"))
            return false;
    } else {
        // Raw offsets follow from lines: 2500 lines before at 2550 bytes per line gives 6375000.
        setNumberOrSkip(u"Address/ByteOffset", linesBefore * job_.m_ulBytesPerLine);
        setNumberOrSkip(u"Address/NumberOfBytes",
                        static_cast<long long>(job_.m_ulBytesPerLine) * piece_.lines);
    }

    if (!gammaApplied())
        return false;
    // A piece that is not blank succeeds without adding PageWasBlank.
    return !piece_.blankPage || append(u"PageWasBlank", nullptr)
        || fail(u"CreateNode PageWasBlank failed  ");
}

bool ResultBuilder::interleaved()
{
    // Both sides share one stream, so LineOffset comes from the front's running line total and
    // Side is Both.
    if (!estimates() || !setText(u"Address/Side", u"Both", u"Side")
        || !setNumber(u"Address/LineOffset",
                      static_cast<long long>(job_.m_Front.lines) - piece_.lines, u"LineOffset")
        || !setNumber(u"Address/NumberOfLines", piece_.lines, u"NumberOfLines")
        || !setText(u"Address/ScanMode", u"Duplex", u"ScanMode") || !overScan(false)
        || !setNumber(u"Format/BytesPerLine", job_.m_ulBytesPerLine, u"BytesPerLine")
        || !resolutions())
        return false;

    /* The back's IDs first, then the front's, whose stream stays selected. */
    std::u16string ids[2][2];
    // i = 0 is Back and i = 1 is Front. Each pass restarts from the document source, which is
    // cached after the first, reads the image source's ID and then its stream's ID.
    for (int i = 0; i < 2; ++i) {
        const WCHAR *type = i == 0 ? u"Back" : u"Front";
        if (!selectDocumentSource() || !selectImageSource(type) || !itemId(ids[i][0])
            || !selectStream() || !itemId(ids[i][1]))
            return false;
    }
    // The shared ImageSource and Stream are left empty in favour of the per-side fields.
    if (!setText(u"Address/DocumentSource", piece_.sourceID, u"DocumentSource")
        || !setText(u"Address/ImageSource", u"", u"ImageSource")
        || !setText(u"Address/Stream", u"", u"Stream")
        || !setText(u"Address/ImageSourceFrontSide", ids[1][0], u"ImageSource")
        || !setText(u"Address/ImageSourceBackSide", ids[0][0], u"ImageSource")
        || !setText(u"Address/StreamFrontSide", ids[1][1], u"Stream")
        || !setText(u"Address/StreamBackSide", ids[0][1], u"Stream") || !imageFromTheStream()
        || !formatValues() || !setText(u"Format/Compression", u"None", u"Compression"))
        return false;

    // The front's line total is halved: 4400 gives a Length of 2200 on the last piece.
    long long length = piece_.endOfImage ? job_.m_Front.lines / 2 : 0;
    if (!setNumber(u"ImageDimensions/Length", length, u"Length"))
        return false;
    setNumberOrSkip(u"ImageDimensions/AddLines", 0);
    // Width comes from bytes per line unless CropStraighten is set, in which case the sensed width
    // is used.
    return orders() && bitsAndWidth(piece_.desc.get(Ext::CropStraighten) == 0) && frame()
        && gammaApplied();
}

} // namespace

MetaDataCache::Entry *CZBRAVisionLLD::MetaDataDocuments(const std::u16string &sourceID,
                                                        const std::u16string &side)
{
    // On a miss, both documents are built and then added. Any failure returns null and adds
    // nothing to the cache.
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
    // Wrapped right after the call, so the text is released on every later return.
    platform::UniqueBstr metaData(text);
    if (!settings::LoadDocument(entry->result, metaData.get())) {
        LOG_ERROR(u"GenerateMetaData failed because ParseXML(strMetaData) failed");
        return nullptr;
    }
    // A null settings object counts as a GetCurrent failure.
    platform::UniqueBstr currentSet(
        m_pSettings ? m_pSettings->GetCurrent(sourceID.c_str(), side.c_str(), &entry->result)
                    : nullptr);
    if (!currentSet) {
        LOG_ERROR(u"GenerateMetaData failed because GetCurrent() failed");
        return nullptr;
    }
    // GetCurrent is given the result document, so its cursor is put back on the root before use.
    entry->result.SelectNode(u"/*");
    if (!settings::LoadDocument(entry->current, currentSet.get())) {
        LOG_ERROR(u"GenerateMetaData failed because ParseXML(strCurrenSet) failed");
        return nullptr;
    }
    return &m_MetaDataCache.Add(std::move(entry));
}

bool CZBRAVisionLLD::GenerateMetaData(const WindowDescriptor &desc, DWORD dwLines, DWORD dwBytes,
                                      bool bEndOfImage, BSTR *pstrMetaData,
                                      const WCHAR *szDocumentSourceID, DWORD dwSenseWidth,
                                      DWORD dwSenseLength, DWORD /*dwSenseSize*/, bool bBlankPage)
{
    bool result = false;
    FUNC_TRACE(u"GenerateMetaData");
    FUNC_TRACE_RETURN(
        SetReturnBool, &result, u"dwLines = %d, bEndOfImage = %d, pstrMetaData = 0x%X", dwLines,
        int(bEndOfImage), static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(pstrMetaData)));
    // Without an output pointer nothing is built and the call returns false.
    if (!pstrMetaData)
        return result;
    FUNC_TRACE_OUTPUT_PARAMS(u"*pstrMetaData = \r\n%s", pstrMetaData, FUNC_TRACE_PARAM_PTR);
    *pstrMetaData = nullptr;

    const std::u16string sourceID = szDocumentSourceID ? szDocumentSourceID : u"";
    MetaDataCache::Entry *documents
        = MetaDataDocuments(sourceID, m_Job.m_bBackSide ? u"Back" : u"Front");
    if (!documents)
        return result;

    // The overscan flag needs both the inquiry's truncation ability and a nonzero leading overscan
    // in the selected set.
    Piece piece {desc,
                 dwLines,
                 dwBytes,
                 bEndOfImage,
                 sourceID,
                 dwSenseWidth,
                 dwSenseLength,
                 bBlankPage,
                 (g_InquiryCopy.get(AvisionInq::AbilityEx5) & kAbilityTruncation) != 0
                     && m_pSettings->SelectedSet().overscanLeading != 0,
                 m_pSettings->m_bAdfWithFlatbed,
                 {}};
    // The error text is looked up only for the last piece; a code without driver text falls back
    // to the system's error string.
    if (bEndOfImage && m_Job.m_errDFDErrWait != 0) {
        const WCHAR *text = GetLLDErrorText(m_Job.m_errDFDErrWait);
        piece.errorText = text ? std::u16string(text) : GetLastErrorString(m_Job.m_errDFDErrWait);
    }

    MSXML6StoreBSTR &document = documents->result;
    // Changes to the cached Result document are undone after serialising, whether the build
    // succeeded or failed, so the next piece starts from the unchanged template.
    const size_t mark = document.BeginChanges();
    ResultBuilder builder(*documents, m_Job, piece);
    // Interleaved only for a window with both sides set, an interleaved job and no compression;
    // everything else goes through perSide.
    const bool interleaved = (desc.get(Desc::SetCapEx1) & kCapBothSides) != 0
        && m_Job.m_bInterleaved && desc.get(Desc::CompressType) == 0;
    _bstr_t text;
    if (!(interleaved ? builder.interleaved() : builder.perSide()))
        LOG_ERROR(u"%s", builder.failure().c_str());
    else if (document.GetDocumentXML(text))
        result = (*pstrMetaData = text.Detach()) != nullptr;
    document.UndoChanges(mark);
    document.SelectNode(u"/*");
    document.EndChanges();
    return result;
}
