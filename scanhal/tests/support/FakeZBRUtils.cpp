/*
 * The utilities library's help extraction, for the HAL's tests: each call appends
 * "<Src>|<Dst>" and a line end, in UTF-8, to extract_help.log in the world.
 */
#include <fstream>

#include "platform/base/wintypes.h"
#include "platform/text/utf.h"
#include "platform/world/world.h"

extern "C" __attribute__((visibility("default"))) BOOL ExtractHELP(LPCWSTR pszSrc, LPCWSTR pszDst)
{
    std::ofstream log(platform::world::root() / "extract_help.log", std::ios::app);
    log << platform::toUtf8(pszSrc) << '|' << platform::toUtf8(pszDst) << '\n';
    return TRUE;
}
