/*
 * The identifiers of the imaging framework's classes and interfaces, all in one place, as
 * braced upper-case text (the form the registry keys of the classes take).
 *
 * Decisions: the framework lies outside the system and its own identifiers are not ours to
 * know, so these are this project's. Each interface's IID is attached to its type here, so
 * platform::uuidOf<IVBuffer>() and IID_PPV_ARGS work wherever the interface is declared.
 */
#pragma once

#include "platform/oleaut/guid.h"

namespace imaging {

/* A GUID from its braced text "{XXXXXXXX-...}", at compile time. */
consteval GUID guidFromBracedText(const char (&text)[39])
{
    if (text[0] != '{' || text[37] != '}')
        throw "malformed braced GUID text";
    GUID guid {};
    if (!platform::detail::parseGuid(text + 1, guid))
        throw "malformed braced GUID text";
    return guid;
}

inline constexpr char kVBufferClassText[] = "{3F6A2C41-8B17-4E52-A9D3-5C20E7B41A01}";
inline constexpr char kRasterBlocksClassText[] = "{3F6A2C41-8B17-4E52-A9D3-5C20E7B41A02}";
inline constexpr char kRasterBlockDescriptorClassText[] = "{3F6A2C41-8B17-4E52-A9D3-5C20E7B41A03}";

inline constexpr char kVBufferInterfaceText[] = "{3F6A2C41-8B17-4E52-A9D3-5C20E7B41A11}";
inline constexpr char kRasterBlocksInterfaceText[] = "{3F6A2C41-8B17-4E52-A9D3-5C20E7B41A12}";
inline constexpr char kRasterBlockDescriptorInterfaceText[]
    = "{3F6A2C41-8B17-4E52-A9D3-5C20E7B41A13}";
inline constexpr char kRasterBlocksByteCountInterfaceText[]
    = "{3F6A2C41-8B17-4E52-A9D3-5C20E7B41A14}";
inline constexpr char kCancelQueryInterfaceText[] = "{3F6A2C41-8B17-4E52-A9D3-5C20E7B41A15}";

} // namespace imaging

struct IVBuffer;
struct IRasterBlocks;
struct IRasterBlockDescriptor;
struct IRasterBlocksByteCount;
struct ICancelQuery;

#define IMAGING_DECLARE_IID(Interface, text)                                                       \
    template<> struct platform::uuid_of<Interface> {                                               \
        static constexpr IID value = imaging::guidFromBracedText(text);                            \
    }

IMAGING_DECLARE_IID(IVBuffer, imaging::kVBufferInterfaceText);
IMAGING_DECLARE_IID(IRasterBlocks, imaging::kRasterBlocksInterfaceText);
IMAGING_DECLARE_IID(IRasterBlockDescriptor, imaging::kRasterBlockDescriptorInterfaceText);
IMAGING_DECLARE_IID(IRasterBlocksByteCount, imaging::kRasterBlocksByteCountInterfaceText);
IMAGING_DECLARE_IID(ICancelQuery, imaging::kCancelQueryInterfaceText);

#undef IMAGING_DECLARE_IID

inline constexpr CLSID CLSID_VBuffer = imaging::guidFromBracedText(imaging::kVBufferClassText);
inline constexpr CLSID CLSID_RasterBlocks
    = imaging::guidFromBracedText(imaging::kRasterBlocksClassText);
inline constexpr CLSID CLSID_RasterBlockDescriptor
    = imaging::guidFromBracedText(imaging::kRasterBlockDescriptorClassText);

inline constexpr IID IID_IVBuffer = platform::uuidOf<IVBuffer>();
inline constexpr IID IID_IRasterBlocks = platform::uuidOf<IRasterBlocks>();
inline constexpr IID IID_IRasterBlockDescriptor = platform::uuidOf<IRasterBlockDescriptor>();
inline constexpr IID IID_IRasterBlocksByteCount = platform::uuidOf<IRasterBlocksByteCount>();
inline constexpr IID IID_ICancelQuery = platform::uuidOf<ICancelQuery>();
