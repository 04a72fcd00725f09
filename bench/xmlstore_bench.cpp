/*
 * The XML store on a settings-like document of about 200 KB (document sources, image sources,
 * streams and items with ID, Type and Current attributes): loading it, and 1,000 XPath
 * selections on it, half absolute, half relative to a saved document-source node, with
 * predicates.
 * - A piece's Result document (about 1.5 KB) through the service's steps for each piece of a
 *   read: loaded, a clone appended to the Operation document, a dozen values read; and the
 *   Operation document of 16 pieces written out as text, as each read ends.
 */
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/text/utf.h"

#include "foundation/xmlstore/MSXML6StoreSTL.h"

namespace {

std::u16string settingsDocument()
{
    static const char *const kItems[]
        = {"Resolution", "Brightness", "Contrast", "ColorMode", "PaperSize", "Threshold"};
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Scanner>\n<DocumentSources>";
    for (int source = 0; text.size() < 200 * 1024; ++source) {
        text += "\n  <List><Item ID=\"Source" + std::to_string(source) + "\" Type=\""
            + (source % 2 ? "Flatbed" : "ADF") + "\" IsSet=\"true\">\n    <ImageSources>";
        for (int side = 0; side < 2; ++side) {
            text += "\n      <List><Item ID=\"" + std::string(side ? "Back" : "Front")
                + std::to_string(source) + "\" Type=\"" + (side ? "Back" : "Front")
                + "\">\n        <Streams>";
            for (int stream = 0; stream < 3; ++stream) {
                text += "\n          <List><Item ID=\"Stream" + std::to_string(stream)
                    + "\" IsSet=\"" + (stream == 0 ? "true" : "false") + "\">";
                for (const char *item : kItems) {
                    text += "\n            <Item ID=\"" + std::string(item)
                        + "\"><Enum><Value IsCurrent=\"true\">300</Value><Value>600</Value>"
                          "</Enum><Range Current=\"50\" Min=\"0\" Max=\"100\"/></Item>";
                }
                text += "\n          </Item></List>";
            }
            text += "\n        </Streams>\n      </Item></List>";
        }
        text += "\n    </ImageSources>\n  </Item></List>";
    }
    text += "\n</DocumentSources>\n</Scanner>\n";
    return platform::toUtf16(text);
}

void BM_LoadSettings(benchmark::State &state)
{
    std::u16string text = settingsDocument();
    for (auto _ : state) {
        MSXML6StoreSTL store;
        bool loaded = store.LoadXML(text.c_str());
        benchmark::DoNotOptimize(loaded);
    }
    state.counters["KB"] = static_cast<double>(platform::toUtf8(text).size()) / 1024;
}
BENCHMARK(BM_LoadSettings)->Unit(benchmark::kMillisecond);

void BM_ThousandSelections(benchmark::State &state)
{
    MSXML6StoreSTL store;
    std::u16string text = settingsDocument();
    if (!store.LoadXML(text.c_str())
        || !store.SelectNode(u"/Scanner/DocumentSources/List/Item[@ID='Source3']")) {
        state.SkipWithError("load failed");
        return;
    }
    XmlStoreContext *source = store.SaveContext();
    const std::u16string absolute[] = {
        u"/Scanner/DocumentSources/List/Item[@ID='Source3']",
        u"//Item[@ID='Source7']//Item[@ID='Front7']//Item[@ID='Resolution']",
        u"/Scanner/DocumentSources/List/Item[@Type='ADF'][@IsSet='true']",
        u"//Item[@ID='Stream0'][@IsSet='true']/Item[@ID='Contrast']/Range",
    };
    const std::u16string relative[] = {
        u"ImageSources/List/Item[@ID='Back3']",
        u".//Item[@ID='Resolution']/Enum/Value[@IsCurrent='true']",
        u"ImageSources/List/Item/Streams/List/Item[@IsSet='true']",
        u"..",
    };
    for (auto _ : state) {
        int found = 0;
        for (int i = 0; i < 1000; ++i) {
            if (i % 2 == 0) {
                found += store.SelectNode(absolute[(i / 2) % 4].c_str());
            } else {
                store.RestoreContext(source);
                found += store.SelectNode(relative[(i / 2) % 4].c_str());
            }
        }
        benchmark::DoNotOptimize(found);
    }
    store.FreeContext(source);
    state.counters["selections"] = 1000;
}
BENCHMARK(BM_ThousandSelections)->Unit(benchmark::kMillisecond);

std::u16string resultDocument(int piece)
{
    std::string text = "<Result>\n  <Address>";
    const char *const kAddress[] = {"Page",
                                    "Image",
                                    "Side",
                                    "ScanMode",
                                    "OverScan",
                                    "LineOffset",
                                    "NumberOfLines",
                                    "ByteOffset",
                                    "NumberOfBytes",
                                    "DocumentSource",
                                    "ImageSource",
                                    "Stream",
                                    "LinesPerSide",
                                    "SideOrder",
                                    "ImageFromTheStream",
                                    "ScannerInterface",
                                    "USB_VID",
                                    "USB_PID",
                                    "USB_MI"};
    for (const char *name : kAddress)
        text += "\n    <" + std::string(name) + ">" + std::to_string(piece * 37 % 1000) + "</"
            + name + ">";
    text += "\n  </Address>\n  <Format>";
    const char *const kFormat[]
        = {"Pixels",     "Interleave",  "Alignment", "Compression",  "LineOrder",
           "PixelOrder", "PixelGender", "BitOrder",  "BytesPerLine", "BitsPerPixel"};
    for (const char *name : kFormat)
        text += "\n    <" + std::string(name) + ">Value</" + name + ">";
    text += "\n  </Format>\n  <ImageDimensions><Top>0</Top><Left>0</Left><Width>2550</Width>"
            "<Length>3508</Length><AddLines>0</AddLines></ImageDimensions>\n  <Resolutions><X>"
            "300</X><Y>300</Y></Resolutions>\n  <EstimateLength>3508</EstimateLength>\n  "
            "<EstimateImageSize>26835000</EstimateImageSize>\n  <ImageSize>26835000</ImageSize>"
            "\n  <GammaApplied>0</GammaApplied>\n</Result>\n";
    return platform::toUtf16(text);
}

void BM_PieceResults(benchmark::State &state)
{
    constexpr int kPieces = 16;
    std::vector<std::u16string> pieces;
    for (int piece = 0; piece < kPieces; ++piece)
        pieces.push_back(resultDocument(piece));
    const WCHAR *const kPaths[]
        = {u"/Result/Address/Side",         u"/Result/Address/ScanMode",
           u"/Result/Address/LineOffset",   u"/Result/Address/NumberOfLines",
           u"/Result/Address/LinesPerSide", u"/Result/Format/BytesPerLine",
           u"/Result/Format/BitsPerPixel",  u"/Result/ImageDimensions/Width",
           u"/Result/Resolutions/X",        u"/Result/Resolutions/Y",
           u"/Result/Address/Page",         u"/Result/Address/ImageFromTheStream"};
    MSXML6StoreSTL result, operation;
    std::u16string text;
    for (auto _ : state) {
        bool ok = operation.LoadXML(u"<Operation/>") && operation.MoveToRoot();
        for (const std::u16string &piece : pieces) {
            ok = result.LoadXML(piece.c_str()) && result.MoveToRoot() && ok;
            ok = operation.AppendClone(&result) && ok;
            operation.MoveToParent();
            for (const WCHAR *path : kPaths)
                ok = result.GetTextAt(path, text) && ok;
        }
        ok = operation.GetDocumentXML(text) && ok;
        if (!ok)
            return state.SkipWithError("a step failed");
    }
    state.counters["per_piece"]
        = benchmark::Counter(static_cast<double>(state.iterations()) * kPieces,
                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PieceResults);

} // namespace

BENCHMARK_MAIN();
