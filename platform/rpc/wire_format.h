/*
 * The wire format of calls to local servers, and the reader and writer of its values.
 *
 * One Unix stream socket is one connection and one object. Both sides send frames:
 *
 *   offset size  field
 *   0      4     payload length in bytes (at most kMaxPayload), not counting this header
 *   4      4     call id: chosen by the client, echoed by the reply
 *   8      2     kind: FrameKind
 *   10     2     method: the index of the called method in its interface, counted after
 *                IUnknown's and IDispatch's methods (0 for the first); 0 in other frames
 *   12     ...   payload
 *
 * The client sends one Create, then Calls; each frame waits for its Reply before the next is
 * sent. Payloads:
 *   Create  the 16 bytes of the requested IID (Data1, Data2, Data3 little-endian, Data4).
 *   Call    the method's arguments, in the order its proxy and stub agree on.
 *   Reply   u32 status: a failure HRESULT of the call itself (the object could not be made,
 *           no stub for the interface), then nothing; or 0, then the method's results as its
 *           stub wrote them. A Create's reply is the status alone.
 *
 * Values, all little-endian, no padding:
 *   u8, u16, u32, u64  as such; LONG and HRESULT travel as u32, LONGLONG as u64.
 *   pointer flag       u8: 0 for a NULL pointer, 1 for one that points somewhere.
 *   BSTR               u8 (0 NULL, 1 a string), then for a string a u32 count of UTF-16
 *                      units and the units. NULL and empty are different values.
 *   VARIANT            u16 vt, then by vt: VT_EMPTY nothing; VT_I4, VT_UI4 4 bytes; VT_I8
 *                      8 bytes; VT_BSTR a BSTR; VT_ARRAY|VT_UI1 u8 (0 for a NULL array),
 *                      then for an array its i32 lower bound, its u32 element count and the
 *                      bytes. Other types, and arrays of more than one dimension, do not
 *                      travel.
 *
 * A frame that breaks these rules (a count past the end of the payload, an unknown kind, vt
 * or method, bytes left over) ends the connection that sent it. A frame of a known kind whose
 * length is over the limit is not taken: its bytes are read and dropped, its Reply carries
 * the status kFrameTooLarge, and the connection goes on. Neither side sends one: a call whose
 * arguments, or a reply whose results, would be over the limit answers kFrameTooLarge
 * instead (the call is not sent; a reply's results are dropped).
 *
 * Thread rule: reentrant; one reader or writer belongs to one thread at a time.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"
#include "platform/oleaut/bstr.h"
#include "platform/oleaut/guid.h"
#include "platform/oleaut/variant.h"

namespace platform::rpc {

enum class FrameKind : uint16_t { Create = 1, Call = 2, Reply = 3 };

inline constexpr size_t kFrameHeaderSize = 12;
/* Large enough for any buffer a method carries; a frame is read as its bytes arrive, so a
 * length alone never makes the reader allocate this much. */
inline constexpr uint32_t kMaxPayload = 16u << 20;
/* The status of a frame over kMaxPayload. */
inline constexpr HRESULT kFrameTooLarge = HRESULT_FROM_WIN32(ERROR_MESSAGE_EXCEEDS_MAX_SIZE);

struct FrameHeader {
    uint32_t length;
    uint32_t callId;
    FrameKind kind;
    uint16_t method;
};

/* Decodes a header; false for an unknown kind or a length over kMaxPayload. */
PLATFORM_API bool decodeFrameHeader(std::span<const uint8_t, kFrameHeaderSize> bytes,
                                    FrameHeader &header);

/* Appends values to a frame; starts with room for the header, which finish() fills. */
class PLATFORM_API WireWriter
{
public:
    WireWriter();

    void u8(uint8_t value);
    void u16(uint16_t value);
    void u32(uint32_t value);
    void u64(uint64_t value);
    void pointerFlag(const void *pointer) { u8(pointer ? 1 : 0); }
    void guid(const GUID &value);
    void bstr(const OLECHAR *value);
    /* False, and nothing written, for a value that does not travel. */
    [[nodiscard]] bool variant(const VARIANT &value);
    static bool travels(const VARIANT &value);

    /* The frame with its header filled; the writer is spent. */
    std::vector<uint8_t> &finish(FrameKind kind, uint32_t callId, uint16_t method);
    size_t payloadSize() const { return bytes_.size() - kFrameHeaderSize; }

private:
    std::vector<uint8_t> bytes_;
};

/* Reads values from a payload. Each read answers false, and leaves its output as it was,
 * when the payload holds no valid value of that kind; a value that allocates (BSTR,
 * VARIANT) is the caller's to free. */
class PLATFORM_API WireReader
{
public:
    explicit WireReader(std::span<const uint8_t> payload) : rest_(payload) { }

    [[nodiscard]] bool u8(uint8_t &value);
    [[nodiscard]] bool u16(uint16_t &value);
    [[nodiscard]] bool u32(uint32_t &value);
    [[nodiscard]] bool u64(uint64_t &value);
    [[nodiscard]] bool pointerFlag(bool &present);
    [[nodiscard]] bool guid(GUID &value);
    [[nodiscard]] bool bstr(BSTR &value);
    /* value is overwritten, not cleared first. */
    [[nodiscard]] bool variant(VARIANT &value);

    bool atEnd() const { return rest_.empty(); }

private:
    bool take(size_t count, std::span<const uint8_t> &bytes);

    std::span<const uint8_t> rest_;
};

} // namespace platform::rpc
