/*
 * LLDClient: the two exports of a loaded scanlld.dll, and one Control call with its inputs and
 * everything it hands back, the documents already taken out of their BSTRs.
 *
 * Thread rule: reentrant; the library's own rules hold for the calls.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "interfaces/lld/scanlld.h"

namespace scanlldctl {

/* One control code and its inputs. */
struct ControlCall {
    DWORD code = 0;
    std::optional<std::u16string> in {};
    std::optional<uint32_t> bufferIn {};
    SIZE_T outSize = 4;
};

struct ControlResult {
    bool ok = false;
    std::string text; /* the string result */
    std::string document; /* the result document */
    std::vector<uint8_t> out;
};

/* The result code of a result document (its ErrorCode), or 1 when it has none. */
DWORD resultCode(const std::string &document);
/* The Description of a result document, empty when it has none. */
std::string resultDescription(const std::string &document);
/* True when the document carries an ErrorCode: a result document, not a piece's metadata. */
bool hasResultCode(const std::string &document);

/* UTF-8 text of a BSTR, which is freed. */
std::string takeText(BSTR text);

struct LLDClient {
    LLDControlProc control = nullptr;
    LLDReadProc read = nullptr;

    /* Loads scanlld.dll by name and binds both exports; false when either is missing. */
    bool load();
    ControlResult call(PVOID handle, const ControlCall &call) const;
};

} // namespace scanlldctl
