/*
 * scanpanel.dll's two Qt plug-in entry points: qt_plugin_instance, the process's one plug-in
 * object, and qt_plugin_query_metadata, the block that the loader reads from the file before
 * it loads the library.
 *
 * Decision: the block is written here rather than by moc, which leaves a MetaData object out
 * when it is empty; the host finds MetaData as an empty object. The block has the form that
 * moc writes for the Qt built against (its version and build kind in the header, the keys in
 * CBOR), and lies in the section where the loader looks for it.
 */
#include <QObject>
#include <QtPlugin>
#include <array>
#include <string_view>

#include "scanpanel/module/KPScannerQTModule.h"

namespace {

constexpr std::string_view kSignature = "QTMETADATA !";
constexpr std::string_view kIID = "Damsur Orbit Scanner_Qt5Interface";
constexpr std::string_view kClassName = "KPScannerQTModule";

/* The loader's keys, and the CBOR bytes the block uses. */
constexpr unsigned char kKeyIID = 2;
constexpr unsigned char kKeyClassName = 3;
constexpr unsigned char kKeyMetaData = 4;
constexpr unsigned char kCborMapBegin = 0xBF; /* a map of indefinite length */
constexpr unsigned char kCborMapEnd = 0xFF;
constexpr unsigned char kCborEmptyMap = 0xA0;
constexpr unsigned char kCborShortText = 0x60; /* a text of fewer than 24 bytes, plus its length */
constexpr unsigned char kCborText8 = 0x78; /* a text whose length follows in one byte */

static_assert(kClassName.size() < 24 && kIID.size() >= 24 && kIID.size() < 256);

constexpr size_t kBlockSize
    = kSignature.size() + 4 + 1 + 3 + kIID.size() + 2 + kClassName.size() + 2 + 1;

constexpr std::array<unsigned char, kBlockSize> MetaDataBlock()
{
    std::array<unsigned char, kBlockSize> block {};
    size_t at = 0;
    const auto put = [&](unsigned char byte) { block[at++] = byte; };
    const auto text = [&](std::string_view chars) {
        for (const char c : chars)
            put(static_cast<unsigned char>(c));
    };
    text(kSignature);
    put(0); /* the block's version */
    put(QT_VERSION_MAJOR);
    put(QT_VERSION_MINOR);
    put(qPluginArchRequirements());
    put(kCborMapBegin);
    put(kKeyIID);
    put(kCborText8);
    put(static_cast<unsigned char>(kIID.size()));
    text(kIID);
    put(kKeyClassName);
    put(static_cast<unsigned char>(kCborShortText + kClassName.size()));
    text(kClassName);
    put(kKeyMetaData);
    put(kCborEmptyMap);
    put(kCborMapEnd);
    return block;
}

QT_PLUGIN_METADATA_SECTION constexpr std::array<unsigned char, kBlockSize> kMetaData
    = MetaDataBlock();

} // namespace

extern "C" Q_DECL_EXPORT const char *qt_plugin_query_metadata()
{
    return reinterpret_cast<const char *>(kMetaData.data());
}

extern "C" Q_DECL_EXPORT QObject *qt_plugin_instance() Q_PLUGIN_INSTANCE(KPScannerQTModule)
