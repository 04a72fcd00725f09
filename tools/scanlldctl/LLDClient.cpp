/*
 * LLDClient: loading the library and one Control call.
 */
#include "LLDClient.h"

#include <algorithm>
#include <cstdlib>

#include "platform/module/library.h"
#include "platform/oleaut/bstr.h"
#include "platform/text/utf.h"

#include "interfaces/lld/LLDControlCodes.h"

namespace scanlldctl {

namespace {

/* The text of the first element of that name, or nothing. The result document is built by
 * concatenation without escaping, so it is read as text rather than parsed. */
std::optional<std::string> elementText(const std::string &document, const std::string &name)
{
    // The open tag must stand exactly so, without attributes; only its first occurrence counts.
    const std::string open = "<" + name + ">";
    const size_t start = document.find(open);
    if (start == std::string::npos)
        return std::nullopt;
    const size_t from = start + open.size();
    const size_t end = document.find("</" + name + ">", from);
    if (end == std::string::npos)
        return std::nullopt;
    // "<ErrorCode>77</ErrorCode>" gives "77".
    return document.substr(from, end - from);
}

} // namespace

DWORD resultCode(const std::string &document)
{
    const auto text = elementText(document, "ErrorCode");
    // A missing or empty ErrorCode counts as result code 1.
    if (!text || text->empty())
        return 1;
    char *end = nullptr;
    const unsigned long value = std::strtoul(text->c_str(), &end, 10);
    // Any characters left after the digits give 1: "77" gives 77, "77x" gives 1.
    return *end == '\0' ? static_cast<DWORD>(value) : 1;
}

bool hasResultCode(const std::string &document)
{
    const auto text = elementText(document, "ErrorCode");
    // Only the presence of a non-empty ErrorCode is tested, not whether it is a number.
    return text && !text->empty();
}

std::string resultDescription(const std::string &document)
{
    return elementText(document, "Description").value_or("");
}

std::string takeText(BSTR text)
{
    // A null BSTR gives an empty string; the length comes from SysStringLen rather than a
    // terminator.
    std::string narrow = text ? platform::toUtf8(std::u16string(text, SysStringLen(text))) : "";
    SysFreeString(text);
    return narrow;
}

bool LLDClient::load()
{
    HMODULE module = LoadLibraryW(kLLDLibraryName);
    if (!module)
        return false;
    control = reinterpret_cast<LLDControlProc>(GetProcAddress(module, kLLDControlExport));
    read = reinterpret_cast<LLDReadProc>(GetProcAddress(module, kLLDReadExport));
    // The load succeeds only when both exports bind.
    return control && read;
}

ControlResult LLDClient::call(PVOID handle, const ControlCall &request) const
{
    platform::UniqueBstr in;
    if (request.in)
        in.reset(SysAllocStringLen(request.in->data(), static_cast<UINT>(request.in->size())));
    // The number input is passed (four bytes) only when the request has one; otherwise a null
    // pointer and size 0.
    uint32_t bufferIn = request.bufferIn.value_or(0);
    // The output buffer is outSize zeroed bytes (4 unless the request says otherwise).
    std::vector<uint8_t> out(request.outSize, 0);
    SIZE_T size = out.size();
    BSTR text = nullptr;
    BSTR error = nullptr;
    // Output buffer and size pointer go to the driver only when the control code carries
    // LLD_CC_FLAG_BUFFER_OUT.
    const bool wantsOut = (request.code & LLD_CC_FLAG_BUFFER_OUT) != 0;
    ControlResult result;
    result.ok
        = control(handle, request.code, in.get(), &text, request.bufferIn ? &bufferIn : nullptr,
                  request.bufferIn ? sizeof bufferIn : 0, wantsOut ? out.data() : nullptr,
                  wantsOut ? &size : nullptr, &error);
    // Both returned BSTRs are taken and freed whether or not the call succeeded.
    result.text = takeText(text);
    result.document = takeText(error);
    if (wantsOut) {
        // The output is cut to the reported size but never past the buffer: with 4 bytes, a report
        // of 2 keeps 2 and a report of 8 keeps 4.
        out.resize(std::min(size, out.size()));
        result.out = std::move(out);
    }
    return result;
}

} // namespace scanlldctl
