/*
 * RegGetValueW's data rules. String data of odd length is padded with one zero byte before
 * terminators are added. Expansion stops at the first NUL of the data, as expanding a C
 * string does. A REG_DWORD or REG_QWORD of the wrong size never matches; a REG_BINARY does
 * when asked for as RRF_RT_DWORD or RRF_RT_QWORD only with 4 or 8 bytes.
 */
#include "platform/registry/value_data.h"

#include <string>

#include "platform/base/winerror.h"
#include "platform/registry/winreg.h"
#include "platform/world/environment.h"

namespace platform::registry {

namespace {

bool endsWithNul(const std::vector<BYTE> &data, size_t unitsFromEnd)
{
    if (data.size() < 2 * unitsFromEnd)
        return false;
    const size_t at = data.size() - 2 * unitsFromEnd;
    return data[at] == 0 && data[at + 1] == 0;
}

void appendNul(std::vector<BYTE> &data)
{
    data.insert(data.end(), {0, 0});
}

std::vector<BYTE> expanded(const std::vector<BYTE> &data)
{
    std::u16string source(data.size() / 2, u'\0');
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    source.resize(source.find(u'\0'));

    std::u16string result(ExpandEnvironmentStringsW(source.c_str(), nullptr, 0), u'\0');
    /* The environment may grow between the two calls. */
    for (;;) {
        const DWORD needed = ExpandEnvironmentStringsW(source.c_str(), result.data(),
                                                       static_cast<DWORD>(result.size()));
        if (needed <= result.size()) {
            result.resize(needed);
            break;
        }
        result.resize(needed);
    }
    std::vector<BYTE> bytes;
    bytes.reserve(result.size() * 2);
    for (char16_t c : result) {
        bytes.push_back(static_cast<BYTE>(c & 0xFF));
        bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    return bytes;
}

DWORD restrictionFlag(DWORD type)
{
    switch (type) {
    case REG_NONE:
        return RRF_RT_REG_NONE;
    case REG_SZ:
        return RRF_RT_REG_SZ;
    case REG_EXPAND_SZ:
        return RRF_RT_REG_EXPAND_SZ;
    case REG_BINARY:
        return RRF_RT_REG_BINARY;
    case REG_DWORD:
        return RRF_RT_REG_DWORD;
    case REG_MULTI_SZ:
        return RRF_RT_REG_MULTI_SZ;
    case REG_QWORD:
        return RRF_RT_REG_QWORD;
    default:
        return 0;
    }
}

} // namespace

ValueData shapedForGet(ValueData value, bool expand)
{
    if (value.type != REG_SZ && value.type != REG_EXPAND_SZ && value.type != REG_MULTI_SZ)
        return value;
    if (value.data.size() % 2 != 0)
        value.data.push_back(0);
    if (!endsWithNul(value.data, 1))
        appendNul(value.data);
    if (value.type == REG_MULTI_SZ && !endsWithNul(value.data, 2))
        appendNul(value.data);
    if (value.type == REG_EXPAND_SZ && expand) {
        value.type = REG_SZ;
        value.data = expanded(value.data);
    }
    return value;
}

LSTATUS checkRestriction(DWORD flags, const ValueData &value)
{
    const DWORD allowed = flags & RRF_RT_ANY;
    const DWORD flag = restrictionFlag(value.type);
    if (allowed != RRF_RT_ANY && (flag & allowed) == 0)
        return ERROR_UNSUPPORTED_TYPE;
    const size_t size = value.data.size();
    if ((value.type == REG_DWORD && size != 4) || (value.type == REG_QWORD && size != 8))
        return ERROR_DATATYPE_MISMATCH;
    if (value.type == REG_BINARY
        && ((allowed == RRF_RT_DWORD && size != 4) || (allowed == RRF_RT_QWORD && size != 8)))
        return ERROR_DATATYPE_MISMATCH;
    return ERROR_SUCCESS;
}

} // namespace platform::registry
