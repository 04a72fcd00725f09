/*
 * The frame header and the value encodings of calls to local servers.
 */
#include "platform/rpc/wire_format.h"

#include <cstring>

#include "platform/oleaut/safearray.h"
#include "platform/oleaut/vartype.h"

namespace platform::rpc {

namespace {

template<typename T> T readLittleEndian(const uint8_t *bytes)
{
    // Builds the value from the lowest byte up, shifting byte i by 8*i, so the result does not
    // depend on host byte order: bytes 04 03 02 01 give 0x01020304.
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        value = static_cast<T>(value | static_cast<T>(static_cast<T>(bytes[i]) << (8 * i)));
    return value;
}

template<typename T> void writeLittleEndian(uint8_t *bytes, T value)
{
    // Stores the low byte of value >> 8*i at position i, the mirror of readLittleEndian: the u16
    // 0x0506 gives 06 05.
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

/* The one-dimensional byte array of a VT_ARRAY|VT_UI1 value, or false for any other shape. */
bool byteVector(SAFEARRAY *array, LONG &lowerBound, ULONG &count)
{
    // Only the dimension count and the element size are checked; the array's own vt is not looked
    // at.
    if (array->cDims != 1 || array->cbElements != 1)
        return false;
    lowerBound = array->rgsabound[0].lLbound;
    count = array->rgsabound[0].cElements;
    return true;
}

} // namespace

bool decodeFrameHeader(std::span<const uint8_t, kFrameHeaderSize> bytes, FrameHeader &header)
{
    // The fields sit at the fixed offsets 0, 4, 8 and 10 that finish() writes.
    const uint32_t length = readLittleEndian<uint32_t>(bytes.data());
    const uint16_t kind = readLittleEndian<uint16_t>(bytes.data() + 8);
    // The checks run before header is touched, so a refused header leaves the output as it was;
    // e.g. length kMaxPayload + 1 or kind 0 fails. The method is not judged here.
    if (length > kMaxPayload || kind < static_cast<uint16_t>(FrameKind::Create)
        || kind > static_cast<uint16_t>(FrameKind::Reply))
        return false;
    header.length = length;
    header.callId = readLittleEndian<uint32_t>(bytes.data() + 4);
    header.kind = static_cast<FrameKind>(kind);
    header.method = readLittleEndian<uint16_t>(bytes.data() + 10);
    return true;
}

// The vector starts with kFrameHeaderSize zero bytes, so every append lands in the payload and
// payloadSize() is the size minus that header.
WireWriter::WireWriter() : bytes_(kFrameHeaderSize)
{
}

void WireWriter::u8(uint8_t value)
{
    bytes_.push_back(value);
}

void WireWriter::u16(uint16_t value)
{
    const size_t at = bytes_.size();
    // Grows the vector by the field width and writes into the new tail; u32 and u64 follow the
    // same pattern.
    bytes_.resize(at + 2);
    writeLittleEndian(bytes_.data() + at, value);
}

void WireWriter::u32(uint32_t value)
{
    const size_t at = bytes_.size();
    bytes_.resize(at + 4);
    writeLittleEndian(bytes_.data() + at, value);
}

void WireWriter::u64(uint64_t value)
{
    const size_t at = bytes_.size();
    bytes_.resize(at + 8);
    writeLittleEndian(bytes_.data() + at, value);
}

void WireWriter::guid(const GUID &value)
{
    // Writes 16 bytes in all: Data1 as a u32, Data2 and Data3 as u16s, then Data4's eight bytes as
    // they are. This is the layout WireReader::guid reads back.
    u32(value.Data1);
    u16(value.Data2);
    u16(value.Data3);
    bytes_.insert(bytes_.end(), value.Data4, value.Data4 + 8);
}

void WireWriter::bstr(const OLECHAR *value)
{
    pointerFlag(value);
    if (!value)
        return;
    // The count is the string's stored length in UTF-16 units, not a search for a terminator.
    // Embedded zeros therefore travel, and an empty string writes flag 1 and count 0.
    const UINT units = SysStringLen(const_cast<BSTR>(value));
    u32(units);
    for (UINT i = 0; i < units; ++i)
        u16(value[i]);
}

bool WireWriter::travels(const VARIANT &value)
{
    LONG lowerBound = 0;
    ULONG count = 0;
    switch (value.vt) {
    case VT_EMPTY:
    case VT_I4:
    case VT_UI4:
    case VT_I8:
    case VT_BSTR:
        return true;
    case VT_ARRAY | VT_UI1:
        // A NULL array travels as flag 0. A non-null array travels only when it has one dimension
        // of one-byte elements; the bounds byteVector returns are not needed here.
        return !value.parray || byteVector(value.parray, lowerBound, count);
    default:
        return false;
    }
}

bool WireWriter::variant(const VARIANT &value)
{
    // Checking first means a refused value writes nothing, not even its vt. VT_EMPTY falls to the
    // default case and writes only its vt.
    if (!travels(value))
        return false;
    u16(value.vt);
    switch (value.vt) {
    case VT_I4:
    case VT_UI4:
        // VT_I4 and VT_UI4 share the union's 4 bytes, so ulVal carries either; an lVal of -1 goes
        // out as FFFFFFFF.
        u32(value.ulVal);
        break;
    case VT_I8:
        u64(value.ullVal);
        break;
    case VT_BSTR:
        bstr(value.bstrVal);
        break;
    case VT_ARRAY | VT_UI1: {
        pointerFlag(value.parray);
        if (!value.parray)
            break;
        LONG lowerBound = 0;
        ULONG count = 0;
        byteVector(value.parray, lowerBound, count);
        // A negative lower bound goes out as its two's-complement u32, e.g. -2 as 0xFFFFFFFE; the
        // reader casts it back to LONG.
        u32(static_cast<uint32_t>(lowerBound));
        u32(count);
        if (count) {
            const auto *data = static_cast<const uint8_t *>(value.parray->pvData);
            bytes_.insert(bytes_.end(), data, data + count);
        }
        break;
    }
    default:
        break;
    }
    return true;
}

std::vector<uint8_t> &WireWriter::finish(FrameKind kind, uint32_t callId, uint16_t method)
{
    // The length counts only the bytes after the header: one appended u8 gives 1.
    writeLittleEndian(bytes_.data(), static_cast<uint32_t>(payloadSize()));
    writeLittleEndian(bytes_.data() + 4, callId);
    writeLittleEndian(bytes_.data() + 8, static_cast<uint16_t>(kind));
    writeLittleEndian(bytes_.data() + 10, method);
    return bytes_;
}

bool WireReader::take(size_t count, std::span<const uint8_t> &bytes)
{
    // On failure rest_ is unchanged. On success the first count bytes are handed out and the read
    // position moves past them.
    if (count > rest_.size())
        return false;
    bytes = rest_.first(count);
    rest_ = rest_.subspan(count);
    return true;
}

bool WireReader::u8(uint8_t &value)
{
    std::span<const uint8_t> bytes;
    if (!take(1, bytes))
        return false;
    value = bytes[0];
    return true;
}

bool WireReader::u16(uint16_t &value)
{
    std::span<const uint8_t> bytes;
    if (!take(2, bytes))
        return false;
    value = readLittleEndian<uint16_t>(bytes.data());
    return true;
}

bool WireReader::u32(uint32_t &value)
{
    std::span<const uint8_t> bytes;
    if (!take(4, bytes))
        return false;
    value = readLittleEndian<uint32_t>(bytes.data());
    return true;
}

bool WireReader::u64(uint64_t &value)
{
    std::span<const uint8_t> bytes;
    if (!take(8, bytes))
        return false;
    value = readLittleEndian<uint64_t>(bytes.data());
    return true;
}

bool WireReader::pointerFlag(bool &present)
{
    uint8_t flag = 0;
    // Any flag above 1, e.g. 2, is malformed rather than "present".
    if (!u8(flag) || flag > 1)
        return false;
    present = flag == 1;
    return true;
}

bool WireReader::guid(GUID &value)
{
    // The fields go into a local GUID, so value is written only when all 16 bytes were there.
    // Bytes consumed before a failure are not given back.
    GUID read {};
    std::span<const uint8_t> tail;
    if (!u32(read.Data1) || !u16(read.Data2) || !u16(read.Data3) || !take(8, tail))
        return false;
    std::memcpy(read.Data4, tail.data(), 8);
    value = read;
    return true;
}

bool WireReader::bstr(BSTR &value)
{
    bool present = false;
    if (!pointerFlag(present))
        return false;
    if (!present) {
        value = nullptr;
        return true;
    }
    // units > rest_.size() / 2 refuses a count before it is multiplied, and the product is taken
    // in size_t. A count of 0xFFFFFFFF with 2 bytes left is refused without allocating.
    uint32_t units = 0;
    std::span<const uint8_t> bytes;
    /* The count is checked against what the payload holds before anything is allocated. */
    if (!u32(units) || units > rest_.size() / 2 || !take(size_t {units} * 2, bytes))
        return false;
    // A count of 0 allocates an empty, non-null string, which keeps empty distinct from the
    // nullptr stored for flag 0.
    BSTR text = SysAllocStringLen(nullptr, units);
    if (!text)
        return false;
    for (uint32_t i = 0; i < units; ++i)
        text[i] = static_cast<OLECHAR>(readLittleEndian<uint16_t>(bytes.data() + 2 * i));
    value = text;
    return true;
}

bool WireReader::variant(VARIANT &value)
{
    uint16_t vt = 0;
    if (!u16(vt))
        return false;
    // The value is built in a local VARIANT and copied out only at the end, so every early return
    // leaves the caller's value as it was. Bytes already read stay consumed.
    VARIANT read;
    VariantInit(&read);
    read.vt = vt;
    switch (vt) {
    case VT_EMPTY:
        break;
    case VT_I4:
    case VT_UI4: {
        uint32_t bits = 0;
        if (!u32(bits))
            return false;
        read.ulVal = bits;
        break;
    }
    case VT_I8: {
        uint64_t bits = 0;
        if (!u64(bits))
            return false;
        read.ullVal = bits;
        break;
    }
    case VT_BSTR:
        if (!bstr(read.bstrVal))
            return false;
        break;
    case VT_ARRAY | VT_UI1: {
        bool present = false;
        if (!pointerFlag(present))
            return false;
        read.parray = nullptr;
        if (!present)
            break;
        uint32_t lowerBound = 0;
        uint32_t count = 0;
        std::span<const uint8_t> bytes;
        // take checks the byte count before SafeArrayCreateVector runs, so a count such as
        // 0xFFFFFFFF is refused without allocating.
        if (!u32(lowerBound) || !u32(count) || !take(count, bytes))
            return false;
        // The u32 bound is cast back to LONG: 0xFFFFFFFE becomes -2.
        read.parray = SafeArrayCreateVector(VT_UI1, static_cast<LONG>(lowerBound), count);
        if (!read.parray)
            return false;
        if (count)
            std::memcpy(read.parray->pvData, bytes.data(), count);
        break;
    }
    default:
        // Any vt not listed is malformed, including VT_BOOL and any value with VT_BYREF set.
        return false;
    }
    value = read;
    return true;
}

} // namespace platform::rpc
