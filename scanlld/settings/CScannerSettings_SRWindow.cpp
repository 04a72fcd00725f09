/*
 * CScannerSettings_SR: the translation of the current document into parameter sets (window
 * descriptor, tone-mapped gamma tables, matrix, overscan) for the engine.
 *
 * Decisions:
 * - Values "below" a node are read with the node's absolute path followed by a descendant
 *   step; the text of an optional element is the text of its one remaining value.
 * - A message of the translation ends it with false, except where the value is optional
 *   (PaperHandling, LongDocumentMode).
 * - The line granule is the multiple actually applied (twice the duplex member for duplex); a
 *   multiple of 0 or 1 leaves the line count as it is.
 * - A halftone pattern number must be 0 or more and below the engine's count.
 * - Geometry is computed in 64 bits and stored in the descriptor's 32-bit fields.
 */
#include "scanlld/settings/CScannerSettings_SR.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/text/wcs.h"

#include "foundation/trace/FuncTrace.h"

#include "scanlld/settings/SettingsDeviceData.h"
#include "scanlld/settings/SettingsXml.h"

using settings::HasNode;
using settings::TextAt;

namespace {

using D = WindowDescriptor::Desc;
using E = WindowDescriptor::Ext;

// Appended to an element path, it picks the Enum value marked as current.
const std::u16string kCurrentValue = u"/Enum/Value[@IsCurrent=\"true\"]";

/* Rounds n up to a multiple of granule; a granule of 0 or 1 leaves it. */
long long roundUp(long long n, long long granule)
{
    // Example: roundUp(2550, 8) = 2552; roundUp(2550, 1) = 2550.
    return granule > 1 ? (n + granule - 1) / granule * granule : n;
}

BYTE byteOf(int value)
{
    // Clamps to a byte: -5 gives 0, 300 gives 255.
    return BYTE(value < 0 ? 0 : value > 255 ? 255 : value);
}

/* Frees saved contexts of one store at the end of a scope. */
class SavedContexts
{
public:
    // Owns every context it saves and frees them all when it goes out of scope, so each early
    // return in ConvertDocument still frees them. Copying is deleted so no context is freed twice.
    explicit SavedContexts(XmlStoreRoot &store) : store_(store) { }
    ~SavedContexts()
    {
        for (XmlStoreContext *context : contexts_)
            store_.FreeContext(context);
    }
    SavedContexts(const SavedContexts &) = delete;
    SavedContexts &operator=(const SavedContexts &) = delete;

    XmlStoreContext *save()
    {
        contexts_.push_back(store_.SaveContext());
        return contexts_.back();
    }

private:
    XmlStoreRoot &store_;
    std::vector<XmlStoreContext *> contexts_;
};

} // namespace

bool CScannerSettings_SR::ConvertXmlToSettings(const WCHAR *strCurrentSettings)
{
    bool result = false;
    FUNC_TRACE(u"ConvertXmlToSettings");
    FUNC_TRACE_RETURN(SetReturnBool, &result);
    MSXML6StoreBSTR store;
    // A fresh store is parsed from the string, so a parse failure leaves the current sets
    // untouched.
    if (!store.Initialize()) {
        LOG_ERROR(u"ConvertXmlToSettings failed because MSXML6StoreBSTR.Initialize() failed");
        return result;
    }
    if (!settings::LoadDocument(store, strCurrentSettings)) {
        LOG_ERROR(u"ConvertXmlToSettings failed to parse strCurrentSettings");
        return result;
    }
    result = ConvertDocument(store);
    return result;
}

bool CScannerSettings_SR::ConvertCurrentSettings(MSXML6StoreBSTR &current)
{
    bool result = false;
    FUNC_TRACE(u"ConvertXmlToSettings");
    FUNC_TRACE_RETURN(SetReturnBool, &result);
    // The guard puts the caller's cursor back after ConvertDocument moves it.
    ContextGuard guard(current);
    result = ConvertDocument(current);
    return result;
}

bool CScannerSettings_SR::ConvertDocument(MSXML6StoreBSTR &store)
{
    bool result = false;
    // Selects every set DocumentSource; the loop below keeps at most three.
    if (!store.SelectNode(u"//Item[@Name=\"DocumentSource\"][@IsSet=\"true\"]")) {
        LOG_ERROR(u"ConvertXmlToSettings cannot find current DocumentSource");
        return result;
    }
    struct Source {
        XmlStoreContext *context;
        std::u16string type, id;
        bool hasId;
    };
    SavedContexts contexts(store);
    std::vector<Source> sources;
    do {
        // The context is saved first, so each source can be revisited when its set is converted.
        Source source {contexts.save(), {}, {}, false};
        if (!settings::Attribute(store, u"Type", source.type)) {
            LOG_ERROR(u"ConvertXmlToSettings cannot find DocumentSource type");
            return result;
        }
        source.hasId = settings::Attribute(store, u"ID", source.id);
        // Only the first source may lack an ID at this point. Because every source is converted
        // below, a missing first ID is reported there instead.
        if (!sources.empty() && !source.hasId) {
            LOG_ERROR(u"ConvertXmlToSettings cannot find DocumentSource ID");
            return result;
        }
        sources.push_back(std::move(source));
    } while (sources.size() < 3 && store.MoveToNextSelected());

    /* Which selected source (by index) fills sets 1, 2 and 3. */
    std::vector<size_t> order;
    auto feeder = [&](size_t i) { return sources[i].type == u"Feeder"; };
    auto rearTray = [&](size_t i) { return sources[i].id == u"RearTray"; };
    // Maps selected sources to sets. Example with three sources, Flatbed, Feeder with ID RearTray
    // and another Feeder: both later sources are feeders and source 1 is RearTray, giving {2, 1,
    // 0}. Set 1 is the second feeder, set 2 the RearTray one and set 3 the flatbed.
    if (sources.size() == 1)
        order = {0};
    else if (sources.size() == 2)
        order = feeder(1) ? std::vector<size_t> {1, 0} : std::vector<size_t> {0, 1};
    else if (feeder(2) && feeder(1))
        order = rearTray(1) ? std::vector<size_t> {2, 1, 0} : std::vector<size_t> {1, 2, 0};
    else if (feeder(2))
        order = rearTray(2) ? std::vector<size_t> {0, 2, 1} : std::vector<size_t> {2, 0, 1};
    else
        order = rearTray(1) ? std::vector<size_t> {0, 1, 2} : std::vector<size_t> {1, 0, 2};

    // The sets are built as temporaries and copied to the members only after every source
    // converted. A failure therefore leaves the previous sets in force.
    auto sets = std::make_unique<ScanParameterSet[]>(3);
    for (size_t n = 0; n < order.size(); ++n) {
        Source &source = sources[order[n]];
        if (!source.hasId) {
            LOG_ERROR(u"ConvertXmlToSettings cannot find DocumentSource ID");
            return result;
        }
        ScanParameterSet &set = sets[n];
        // These defaults come before the source's translation, which a model may change.
        set.window.set(D::VendorSP, BYTE(0xFF));
        set.window.set(D::VSPLength, BYTE(m_nWindowVSPLength));
        // The per-source translation reads Type and its own path from the cursor, so the cursor
        // must stand on that source.
        store.RestoreContext(source.context);
        if (!ConvertXmlToSettingsForSource(store, set.window, set.gamma, set.matrix,
                                           set.overscanLeading, set.overscanTrailing))
            return result;
        set.documentSourceID = source.id;
    }
    // Sets beyond the number of sources stay default-constructed and are marked invalid.
    m_Set1 = sets[0];
    m_Set2 = sets[1];
    m_Set3 = sets[2];
    m_bSecondSetValid = order.size() > 1;
    m_bThirdSetValid = order.size() > 2;
    m_bSecondSetSelected = false;
    m_bThirdSetSelected = false;
    result = true;
    return result;
}

bool CScannerSettings_SR::ConvertXmlToSettingsForSource(MSXML6StoreBSTR &store,
                                                        WindowDescriptor &window, BYTE *pGamma,
                                                        WORD *pMatrix, DWORD &leading,
                                                        DWORD &trailing)
{
    bool result = false;
    FUNC_TRACE(u"ConvertXmlToSettingsForSource");
    FUNC_TRACE_RETURN(SetReturnBool, &result);
    WindowDescriptor &w = window;
    // Logs and returns false, so every "return fail(...)" leaves result false for the trace.
    auto fail = [&](const WCHAR *message) {
        LOG_ERROR(u"%s", message);
        return false;
    };
    auto text
        = [&](const std::u16string &path, std::u16string &out) { return TextAt(store, path, out); };
    /* The current value of an element below base; empty when there is none. */
    auto current = [&](const std::u16string &base, const WCHAR *name, std::u16string &out) {
        // Example: base "/A/B" and name "Resolutions" give
        // "/A/B//Resolutions/Enum/Value[@IsCurrent="true"]", a descendant step below the absolute
        // path.
        return text(base + u"//" + name + kCurrentValue, out);
    };
    auto isOn = [&](const std::u16string &base, const WCHAR *name) {
        std::u16string value;
        return current(base, name, value) && value == u"On";
    };
    auto rangeValue
        = [&](const std::u16string &base, const std::u16string &name, std::u16string &out) {
              return text(base + u"//" + name + u"/Range/Value", out);
          };
    // _wtoi gives 0 for text that is not a number.
    auto toInt = [](const std::u16string &value) { return _wtoi(value.c_str()); };

    /* 1. The source. */
    std::u16string type, sourcePath;
    // The Type result is not checked; without it the source is neither flatbed nor ADF.
    settings::Attribute(store, u"Type", type);
    if (!GetNodeXPath(store, sourcePath))
        return fail(u"ConvertXmlToSettings cannot find DocumentSource type");
    const bool flatbed = type == u"Flatbed";
    const bool adf = type == u"ADF";

    /* 2. Operating mode. */
    std::u16string value;
    if (!current(sourcePath, u"OperatingModes", value))
        return fail(u"ConvertXmlToSettings cannot find current Operation mode for main source");
    BYTE capEx1 = 0;
    // Continuous mode means no page limit (0) and sets capability bit 0x80.
    if (value == u"Continuous") {
        w.set(D::PagesPerJob, BYTE(0));
        capEx1 |= 0x80;
    } else {
        w.set(D::PagesPerJob, BYTE(1));
    }

    /* 3. Double-feed sensor. */
    BYTE mfdEnable = 0;
    const std::u16string sensor = sourcePath + u"/Sensors/List/Item[@Type=\"DFD\"]";
    // The double-feed sensor is optional. Its sensitivity defaults to 1 and maps 0 to 128, 2 to
    // 127, and 1 or anything below 0 to 0.
    if (HasNode(store, sensor)) {
        int sensitivity = 1;
        if (rangeValue(sensor, u"Sensitivities", value))
            sensitivity = toInt(value);
        if (sensitivity > 2)
            return fail(u"ConvertXmlToSettings cannot find DFD sensitivity");
        w.set(D::MFDlevel, BYTE(sensitivity == 0 ? 128 : sensitivity == 2 ? 127 : 0));
        if (!text(sensor + u"//IsEnabled", value))
            return fail(u"ConvertXmlToSettings cannot find DFD state");
        // Enabled sets 0x10 and StopAndContinue adds 0x08. Stop adds nothing, and any other action
        // sets capability bit 0x40 instead.
        mfdEnable = value == u"On" ? 0x10 : 0;
        if (!text(sensor + u"//Action", value))
            return fail(u"ConvertXmlToSettings cannot find DFD action mode");
        if (value == u"StopAndContinue")
            mfdEnable |= 0x08;
        else if (value != u"Stop")
            capEx1 |= 0x40;
    }

    /* 4-6. Paper handling. */
    const bool lengthDetection
        = !flatbed && !(current(sourcePath, u"LengthDetection", value) && value == u"Off");
    // PaperHandling is optional: its absence is only logged, and Fragile sets bit 0x40 while
    // keeping the other UseTrans bits.
    if (!current(sourcePath, u"PaperHandling", value))
        LOG_ERROR(u"ConvertXmlToSettings failed to find current PaperHandling value");
    else if (value == u"Fragile")
        w.set(D::UseTrans, BYTE(w.get(D::UseTrans) | 0x40));
    DWORD options = 0;
    const bool longLength = isOn(sourcePath, u"LongLengthEnabled");
    // Long length turns the double-feed enable bit off and, further down, turns off crop and
    // overscan.
    if (longLength) {
        mfdEnable &= BYTE(~0x10);
        options |= 0x01;
    }
    if (isOn(sourcePath, u"CarrierSheetMode"))
        options |= 0x10;
    BYTE reserved3 = 0;
    // LongDocumentMode is optional and its absence is only an info message.
    if (!current(sourcePath, u"LongDocumentMode", value))
        LOG_INFO(u"ConvertXmlToSettings failed to find current LongDocumentMode value");
    else if (value == u"On")
        reserved3 |= 0x20;
    if (adf && isOn(sourcePath, u"Paperweight"))
        reserved3 |= 0x08;
    if (!flatbed) {
        if (isOn(sourcePath, u"CatchPageOnExit"))
            options |= 0x20;
        if (isOn(sourcePath, u"StopAfterPageLength"))
            options |= 0x40;
        if (isOn(sourcePath, u"DoNotRewindAfterStop"))
            options |= 0x80;
    }

    /* 7. Image source. */
    std::u16string imagePath;
    bool duplex = false;
    {
        ContextGuard guard(store);
        // When a second image source is set, the scan is duplex. If that second source is Back,
        // the cursor returns to the first, so the main source is the other side.
        if (!store.SelectNode(
                (sourcePath + u"//Item[@Name=\"ImageSource\"][@IsSet=\"true\"]").c_str()))
            return fail(u"ConvertXmlToSettings cannot find current image source");
        XmlStoreContext *first = store.SaveContext();
        std::u16string imageType;
        if (store.MoveToNextSelected()) {
            duplex = true;
            if (!settings::Attribute(store, u"Type", imageType)) {
                // The saved context is freed on this early return as well as below.
                store.FreeContext(first);
                return fail(u"ConvertXmlToSettings cannot find second image source type");
            }
            if (imageType == u"Back")
                store.RestoreContext(first);
        }
        store.FreeContext(first);
        if (!settings::Attribute(store, u"Type", imageType))
            return fail(u"ConvertXmlToSettings cannot find main image source type");
        // Duplex sets capability bit 0x10; a simplex Back scan sets 0x08.
        if (duplex)
            capEx1 |= 0x10;
        else if (imageType == u"Back")
            capEx1 |= 0x08;
        if (!GetNodeXPath(store, imagePath))
            return fail(u"ConvertXmlToSettings cannot find current image source");
    }

    /* 8-10. Page handling of the image source. */
    if (isOn(imagePath, u"DiscardBlankPages")) {
        int threshold = -1;
        if (text(imagePath + u"//BlankPageThreshold", value))
            threshold = toInt(value);
        // The percentage becomes a byte of 0..255, clamped to 1..255. Example: 10 gives 25; a
        // missing threshold (-1) gives 1.
        long long blank = (long long)threshold * 255 / 100;
        w.set(E::BlankPageThreshold, BYTE(blank <= 0 ? 1 : blank > 255 ? 255 : blank));
    }
    BYTE crop = (isOn(imagePath, u"AutoCrop") ? 1 : 0) | (isOn(imagePath, u"Straighten") ? 2 : 0);
    if (current(imagePath, u"Rotations", value)) {
        int rotation = toInt(value);
        // 90, 180 and 270 map to 1, 2 and 3; any other value maps to 0. Nothing is written when
        // there is no current rotation.
        w.set(E::Rotation,
              BYTE(rotation == 90        ? 1
                       : rotation == 180 ? 2
                       : rotation == 270 ? 3
                                         : 0));
    }

    /* 11. Stream. */
    std::u16string streamPath;
    int bitDepth = 0;
    {
        ContextGuard guard(store);
        if (!store.SelectNode((imagePath + u"//Item[@Name=\"Stream\"][@IsSet=\"true\"]").c_str()))
            return fail(u"ConvertXmlToSettings cannot find current stream");
        bitDepth = store.GetAttributeInt(u"BitDepth", 0);
        if (!GetNodeXPath(store, streamPath))
            return fail(u"ConvertXmlToSettings cannot find current stream");
    }
    // A missing BitDepth attribute reads as 0 and ends the translation.
    if (bitDepth == 0)
        return fail(u"ConvertXmlToSettings cannot find current bit depth");
    // 24 bits is colour (5) and 8 bits is gray (2). Any other depth is black-and-white (0), with 1
    // bit per channel and no halftone.
    const BYTE imageComp = bitDepth == 24 ? 5 : bitDepth == 8 ? 2 : 0;
    const bool colour = imageComp == 5;
    w.set(D::ImageComp, imageComp);
    w.set(D::BitsPerChannel, BYTE(imageComp ? 8 : 1));
    w.set(D::HalftoneNum, WORD(imageComp ? m_nHalftoneNum : 0));

    /* 12. Resolution. */
    int resolution = current(streamPath, u"Resolutions", value) ? toInt(value) : 0;
    if (resolution < 1)
        return fail(u"ConvertXmlToSettings cannot find current resolution");
    w.set(D::XRes, WORD(resolution));
    w.set(D::YRes, WORD(resolution));

    /* 13. Filters. */
    std::u16string filter;
    if (current(streamPath, u"ImageFilters", filter)) {
        int mask = text(streamPath + u"//FilterMask", value) ? toInt(value) : 1;
        // Strength is 17 times the mask, with a missing or non-positive mask counted as 1.
        // Example: mask 3 gives 51.
        BYTE strength = BYTE(17 * (mask < 1 ? 1 : mask));
        if (filter == u"Blur")
            w.set(E::BlurStrength, strength);
        else if (filter == u"Sharpen")
            w.set(E::SharpenStrength, strength);
    }

    /* 14. Frame geometry. */
    const std::u16string framePath = streamPath + u"/Frame";
    if (!HasNode(store, framePath))
        return fail(u"ConvertXmlToSettings cannot find Frame");
    bool hOverscan = false, vOverscan = false;
    {
        ContextGuard guard(store);
        store.SelectNode(framePath.c_str());
        const struct {
            const WCHAR *name;
            bool horizontal;
        } sides[] = {{u"Top", false}, {u"Left", true}, {u"Width", true}, {u"Length", false}};
        for (const auto &side : sides) {
            ContextGuard sideGuard(store);
            std::u16string mark;
            if (!store.SelectNode(side.name) || !settings::Attribute(store, u"OverScan", mark))
                continue;
            // Auto turns on both directions; On turns on only its own axis. Left and Width are
            // horizontal, Top and Length vertical.
            if (mark == u"Auto")
                hOverscan = vOverscan = true;
            else if (mark == u"On")
                (side.horizontal ? hOverscan : vOverscan) = true;
        }
    }
    // Crop and straighten need overscan on both axes, except with long length, where crop and
    // overscan are all dropped.
    if (crop) {
        if (longLength)
            crop = 0, hOverscan = vOverscan = false;
        else
            hOverscan = vOverscan = true;
    }
    w.set(E::CropStraighten, crop);
    leading = vOverscan ? DWORD(m_nOverscanLeading) : 0;
    trailing = vOverscan ? DWORD(m_nOverscanTrailing) : 0;

    if (!text(framePath + u"/Left", value))
        return fail(u"ConvertXmlToSettings cannot find Frame.Left");
    // Frame values are in 1/1000 inch, and *12/10 gives 1/1200 inch. Example: Left 500 gives 600.
    // Width and length stay in 1/1000 until they are stored.
    long long xStart = (long long)toInt(value) * 12 / 10;
    if (!text(framePath + u"/Top", value))
        return fail(u"ConvertXmlToSettings cannot find Frame.Top");
    long long yStart = (long long)toInt(value) * 12 / 10;
    long long width = text(framePath + u"/Width", value) ? toInt(value) : 0;
    if (width < 1)
        return fail(u"ConvertXmlToSettings cannot find Frame.Width");

    const long long border = m_nOverscanBorder;
    const long long maxWidth = g_InquiryCopy.get(SorrelInq::ADFMaxWidth);
    const long long maxLength = g_InquiryCopy.get(SorrelInq::FlatbedMaxLength);
    const long long overscanMaxWidth = g_InquiryCopy.get(kInquiryOverscanMaxWidth);
    auto centre = [&]() {
        // Centres a frame that starts at 0 on a non-flatbed source. 4*maxWidth is the bed width in
        // 1/1200. Example: maxWidth 2550 and width 5000 give (10200 - 6000) / 2 = 2100.
        if (!flatbed && xStart == 0)
            xStart = (4 * maxWidth - width * 12 / 10) / 2;
    };
    if (hOverscan) {
        centre();
        // Near the left edge, the frame grows by the border plus its own offset and starts at 1.
        // Otherwise it grows by two borders and moves left by one. Example: border 100 and xStart
        // 2100 give width +200 and xStart 1980.
        if (xStart < border * 12 / 10) {
            width += border + xStart * 10 / 12;
            xStart = 1;
        } else {
            width += 2 * border;
            xStart -= border * 12 / 10;
        }
    }
    // Wider than the scanner allows, the frame is set to the maximum and starts at 0. The overscan
    // maximum is used when overscan is on and the scanner reports one.
    if (width > maxWidth * 10 / 3) {
        width = (hOverscan && overscanMaxWidth ? overscanMaxWidth : maxWidth) * 10 / 3;
        xStart = 0;
    } else {
        centre();
    }
    long long length = text(framePath + u"/Length", value) ? toInt(value) : 0;
    if (length < 1)
        return fail(u"ConvertXmlToSettings cannot find Frame.Length");
    if (vOverscan) {
        if (adf) {
            // The ADF grows by the overscan amounts; the factor 10/6 takes them from 1/600 to
            // 1/1000 inch. Other sources handle the border as the horizontal case does, except
            // that the start becomes 0.
            length += ((long long)leading + trailing) * 10 / 6;
        } else if (yStart < border * 12 / 10) {
            length += border + yStart * 10 / 12;
            yStart = 0;
        } else {
            yStart -= border * 12 / 10;
            length += 2 * border;
        }
    }
    if (flatbed && yStart + length > maxLength * 10 / 3) {
        // A flatbed frame past the bed's end is cut to what remains from its start. A start beyond
        // the bed takes the full length from 0.
        if (yStart < 4 * maxLength) {
            length = (4 * maxLength - yStart) * 10 / 12;
        } else {
            length = maxLength * 10 / 3;
            yStart = 0;
        }
    }
    w.set(D::XStart, DWORD(xStart));
    w.set(D::YStart, DWORD(yStart));
    w.set(D::Width, DWORD(width * 12 / 10));
    // Lines at the frame length, taken before rounding. Example: length 11000 at 300 gives 3300.
    DWORD scanLines = DWORD(length * resolution / 1000);
    w.set(D::Length, DWORD(length * 12 / 10));
    // The hook runs only after the geometry, and only with vertical overscan.
    if (vOverscan)
        AdjustWindowDescription(w);

    /* 15-16. Tables. */
    BYTE *tables[3] = {pGamma, pGamma + kGammaTableSize, pGamma + 2 * kGammaTableSize};
    if (colour) {
        const WCHAR *names[3] = {u"Red", u"Green", u"Blue"};
        const WCHAR *missing[3] = {u"ConvertXmlToSettings cannot find red gamma table",
                                   u"ConvertXmlToSettings cannot find green gamma table",
                                   u"ConvertXmlToSettings cannot find blue gamma table"};
        const WCHAR *bad[3] = {u"ConvertXmlToSettings failed to parse red gamma table",
                               u"ConvertXmlToSettings failed to parse green gamma table",
                               u"ConvertXmlToSettings failed to parse blue gamma table"};
        for (int c = 0; c < 3; ++c) {
            if (!text(streamPath + u"//Gamma/EightBit/" + names[c], value))
                return fail(missing[c]);
            if (!ParseGamma(value.c_str(), tables[c]))
                return fail(bad[c]);
        }
    } else {
        // A single gray table is parsed into all three channel tables, so the tone step below
        // treats them alike.
        if (!text(streamPath + u"//Gamma/EightBit/Gray", value))
            return fail(u"ConvertXmlToSettings cannot find gray gamma table");
        for (BYTE *table : tables)
            if (!ParseGamma(value.c_str(), table))
                return fail(u"ConvertXmlToSettings failed to parse gray gamma table");
    }
    if (!text(streamPath + u"//Matrix/TwelveBitMatrix", value))
        return fail(u"ConvertXmlToSettings failed to find 3x3 matrix");
    if (!ParseMatrix(value.c_str(), pMatrix))
        return fail(u"ConvertXmlToSettings failed to parse 3x3 matrix");

    /* 17. JPEG. */
    const bool jpeg = isOn(streamPath, u"JPEGTransfer");
    const bool haveRatio = rangeValue(streamPath, u"CompressionRatio", value);
    const int ratio = haveRatio ? toInt(value) : -1;
    if (jpeg && !haveRatio)
        return fail(u"ConvertXmlToSettings failed to find current CompressionRatio value");
    int r = ratio & 0xFF;
    // Maps the ratio linearly: 0 gives the minimum, 50 gives 50 and 100 gives the maximum. Example
    // with 24 and 92: 75 gives 50 + 42 * 25 / 50 = 71 and 25 gives 37. The result is then clamped.
    int quality = r > 50 ? 50 + (m_byJpegQualityMax - 50) * (r - 50) / 50
                         : m_byJpegQualityMin + (50 - m_byJpegQualityMin) * r / 50;
    if (quality < m_byJpegQualityMin)
        quality = m_byJpegQualityMin;
    if (quality > m_byJpegQualityMax)
        quality = m_byJpegQualityMax;
    bool haveSampling = current(streamPath, u"CompressionSubSamping", value);
    int sampling = haveSampling ? toInt(value) : -1;
    BYTE compressType = 0;
    BYTE compressArg = 0;
    // Gray JPEG takes type 2 and argument 4. Colour JPEG needs a sub-sampling value, and 1 maps to
    // 3, 2 to 2 and any other to 1. Black-and-white is never JPEG here.
    if (jpeg && imageComp == 2) {
        compressType = 2;
        compressArg = 4;
        w.set(D::JPEGQuality, BYTE(quality));
    } else if (jpeg && colour) {
        if (!haveSampling)
            return fail(u"ConvertXmlToSettings failed to find current CompressionSubSamping "
                        u"value");
        compressType = 2;
        compressArg = sampling == 1 ? 3 : sampling == 2 ? 2 : 1;
        w.set(D::JPEGQuality, BYTE(quality));
    }

    /* 18. Length detection. */
    BYTE pad = 0;
    // Without length detection, vertical overscan drops the line count, JPEG becomes type 3, and
    // uncompressed windows set the pad flag in Reserved2Byte0. With detection, vertical overscan
    // also drops the line count.
    if (!lengthDetection) {
        if (vOverscan)
            scanLines = 0;
        else if (compressType == 2)
            compressType = 3;
        else
            pad = 1;
    } else if (vOverscan) {
        scanLines = 0;
    }
    w.set(D::CompressType, compressType);
    w.set(D::CompressArg, compressArg);
    w.set(D::Reserved2Byte0, pad);

    /* 19. Invert. */
    if (!current(streamPath, u"Invert", value))
        return fail(u"ConvertXmlToSettings failed to find current Invert value");
    // Inversion is honoured only for black-and-white; 3 is always present.
    w.set(D::RIF, BYTE(3 + (value == u"On" && imageComp == 0 ? 0x80 : 0)));

    /* 20. Tone parameters per channel. */
    int brightness[3], contrast[3];
    double gamma[3];
    auto tone = [&](const std::u16string &suffix, int &b, int &k, double &g) {
        if (!rangeValue(streamPath, u"Brightness" + suffix, value))
            return fail(u"ConvertXmlToSettings failed to find current Brightness value");
        b = toInt(value);
        if (!rangeValue(streamPath, u"Contrast" + suffix, value))
            return fail(u"ConvertXmlToSettings failed to find current Contrast value");
        k = toInt(value);
        if (!rangeValue(streamPath, u"GammaCorrection" + suffix, value))
            return fail(u"ConvertXmlToSettings failed to find current Gamma value");
        g = ParseDouble(value.c_str());
        return true;
    };
    // The descriptor's brightness and contrast stay 0; the tone parameters reach the image through
    // the tables in step 26.
    w.set(D::Brightness, BYTE(0));
    w.set(D::Contrast, BYTE(0));
    if (colour && HasNode(store, streamPath + u"//RGBChannel/Enum/Value")) {
        int mainB, mainK;
        double mainG;
        if (!tone(u"[@DependsOnValue=\"Main\"]", mainB, mainK, mainG))
            return false;
        const WCHAR *channels[3] = {u"Red", u"Green", u"Blue"};
        for (int c = 0; c < 3; ++c) {
            int b, k;
            double g;
            if (!tone(std::u16string(u"[@DependsOnValue=\"") + channels[c] + u"\"]", b, k, g))
                return false;
            // Each channel value is added to the main one around 128 and clamped, and the gammas
            // multiply. Example: main 140 and red 120 give 132; gamma 1.2 and 1.5 give 1.8.
            brightness[c] = byteOf(mainB + b - 128);
            contrast[c] = byteOf(mainK + k - 128);
            gamma[c] = mainG * g;
        }
    } else {
        int b, k;
        double g;
        if (!tone(u"", b, k, g))
            return false;
        for (int c = 0; c < 3; ++c) {
            brightness[c] = byteOf(b);
            contrast[c] = byteOf(k);
            gamma[c] = g;
        }
    }

    /* 21. Levels, exposure, threshold. */
    const int white = byteOf(rangeValue(streamPath, u"WhiteLevel", value) ? toInt(value) : 255);
    const int black = byteOf(rangeValue(streamPath, u"BlackLevel", value) ? toInt(value) : 0);
    struct Read {
        const WCHAR *path;
        const WCHAR *missing;
    };
    const Read exposures[3] = {
        {u"//Exposure/Red/Range/Value",
         u"ConvertXmlToSettings failed to find current Exposure Red value"},
        {u"//Exposure/Green/Range/Value",
         u"ConvertXmlToSettings failed to find current Exposure Green value"},
        {u"//Exposure/Blue/Range/Value",
         u"ConvertXmlToSettings failed to find current Exposure Blue value"},
    };
    const RecordField<WORD> exposureFields[3] = {D::RExposure, D::GExposure, D::BExposure};
    for (int c = 0; c < 3; ++c) {
        if (!text(streamPath + exposures[c].path, value))
            return fail(exposures[c].missing);
        w.set(exposureFields[c], WORD(toInt(value)));
    }
    if (!rangeValue(streamPath, u"Highlight", value))
        return fail(u"ConvertXmlToSettings failed to find current Highlight value");
    w.set(D::Highlight, BYTE(toInt(value)));
    if (!rangeValue(streamPath, u"Shadow", value))
        return fail(u"ConvertXmlToSettings failed to find current Shadow value");
    w.set(D::Shadow, BYTE(toInt(value)));
    BYTE threshold = 128;
    if (imageComp == 0) {
        if (!rangeValue(streamPath, u"ImageQuality/Threshold", value))
            return fail(u"ConvertXmlToSettings failed to find current Threshold value");
        threshold = BYTE(toInt(value));
        // A black-and-white threshold of 0 is raised to 1; other streams use 128.
        if (threshold == 0)
            threshold = 1;
    }
    w.set(D::Threshold, threshold);

    /* 22. Colour dropout. */
    if (!current(streamPath, u"Filters", value))
        return fail(u"ConvertXmlToSettings failed to find current Filter value");
    // Flatbed starts from 0x40 and other sources from 0xC0, and colour adds 0x20. Otherwise the
    // dropout colour sets Red 0x08, Green 0x10, Blue 0x18, or 0x30 for anything else.
    BYTE adfByte = flatbed ? 0x40 : 0xC0;
    if (colour)
        adfByte |= 0x20;
    else {
        const BYTE filterBits = value == u"Red" ? 0x08
            : value == u"Green"                 ? 0x10
            : value == u"Blue"                  ? 0x18
                                                : 0x30;
        adfByte |= filterBits;
    }
    w.set(D::ADF, adfByte);

    /* 23-25. Granules, lines and pixels. */
    const bool newProtocol = m_pLLD && m_pLLD->IsNewProtocol();
    long long granule = colour ? g_InquiryCopy.get(SorrelInq::ColorPixelBound)
        : imageComp == 2       ? g_InquiryCopy.get(SorrelInq::GrayPixelBound)
                               : g_InquiryCopy.get(SorrelInq::LineartPixelBound);
    // Compressed windows on the old protocol use a granule of 8, whatever the inquiry says.
    if (compressType != 0 && !newProtocol)
        granule = 8;
    // Length goes back to 1/1000 inch, then lines, doubled for duplex. Example: Length 13200 at
    // 300 in duplex gives 6600. Rounding to 2 * 8 for JPEG then gives 6608.
    long long lines = (long long)w.get(D::Length) * 10 / 12 * resolution * (duplex ? 2 : 1) / 1000;
    if (duplex)
        lines = roundUp(lines,
                        2LL * (compressType ? m_nDuplexJpegLineMultiple : m_nDuplexLineMultiple));
    else
        lines = roundUp(lines, compressType ? m_nSimplexJpegLineMultiple : m_nSimplexLineMultiple);
    long long pixels = roundUp(width * resolution / 1000, granule);
    // On the old protocol, Width is rewritten from the rounded pixel count: 2552 pixels at 300
    // give 10208.
    if (!newProtocol)
        w.set(D::Width, DWORD(pixels * 1200 / resolution));
    // Colour takes 3 bytes per pixel, gray 1, and black-and-white 1 bit rounded up. Example: 2552
    // pixels give 319 bytes.
    long long bytesPerLine = colour ? 3 * pixels : imageComp == 0 ? (pixels + 7) / 8 : pixels;
    w.set(D::PixelNum, WORD(bytesPerLine & 0xFFFF));
    w.set(D::HiBytePixelNum, BYTE((bytesPerLine >> 16) & 0xFF));
    w.set(D::LineNum, WORD(lines & 0xFFFF));
    w.set(D::HiByteLineNum, BYTE((lines >> 16) & 0xFF));
    w.set(D::BackgroundLines, BYTE(0));
    // Length follows the rounded line count and is halved again for duplex. Example: 6608 * 1200 /
    // 300 / 2 = 13216.
    w.set(D::Length, DWORD(lines * 1200 / resolution / (duplex ? 2 : 1)));
    w.set(D::SetCapEx1, capEx1);
    w.set(D::MFDenable, mfdEnable);
    w.set(D::Reserved2Byte3, reserved3);
    w.set(E::Options, options);
    w.set(E::ScanLines, scanLines);

    /* 26. Tone mapping. The curve of a channel depends on the level alone, so each level is
     * computed once for each run of channels with the same parameters. */
    const bool wide = IsGamma16Bit();
    int curve[256];
    bool known[256] = {};
    int curveChannel = -1;
    for (size_t i = 0; i < kGammaAreaSize; ++i) {
        // With 16-bit tables only the odd-indexed bytes hold values, so the even bytes are
        // skipped.
        if (wide && i % 2 == 0)
            continue;
        int c = int(i / kGammaTableSize);
        // The cache is cleared whenever this channel's parameters differ from the previous one's.
        // With one gray table each level is computed once for all three channels.
        if (curveChannel < 0 || brightness[c] != brightness[curveChannel]
            || contrast[c] != contrast[curveChannel] || gamma[c] != gamma[curveChannel])
            std::fill(std::begin(known), std::end(known), false);
        curveChannel = c;
        BYTE level = pGamma[i];
        if (!known[level]) {
            curve[level] = CalcToneCurve(level, brightness[c], contrast[c], gamma[c]);
            known[level] = true;
        }
        int y = curve[level];
        // Results below the black level become 0 and above the white level 255; values in between
        // are kept unchanged.
        pGamma[i] = BYTE(y < black ? 0 : y > white ? 255 : y);
    }

    /* 27. Bit-depth reduction. */
    if (imageComp == 0) {
        if (!current(streamPath, u"BitDepthReductions", value))
            return fail(u"ConvertXmlToSettings failed to find current Bitdepth reduction value");
        const int patterns = g_InquiryCopy.get(SorrelInq::HalftoneNum);
        const std::u16string halftone = u"Halftone";
        if (value == u"ErrorDiffusion") {
            w.set(D::ImageComp, BYTE(1));
            w.set(D::HalftoneNum, WORD(patterns));
        } else if (value.compare(0, halftone.size(), halftone) == 0) {
            // The digits after "Halftone" give the pattern number, and no digits give 0. Example:
            // Halftone3 needs more than 3 patterns from the inquiry.
            int number = _wtoi(value.c_str() + halftone.size());
            if (number < 0 || number >= patterns) {
                LOG_ERROR(u"ConvertXmlToSettings failed because of bad HalftoneNum=%d", number);
                return false;
            }
            w.set(D::ImageComp, BYTE(1));
            w.set(D::HalftoneNum, WORD(number));
        } else if (value != u"Threshold") {
            return fail(u"ConvertXmlToSettings failed because of unsupported Bitdepth reduction");
        }
    }
    result = true;
    return result;
}
