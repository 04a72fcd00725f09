/*
 * Shell folder look-up for the utilities.
 */
#include "foundation/util/ShellFolder.h"

#include "platform/base/winerror.h"
#include "platform/world/shell_folders.h"

#include "foundation/util/StringUtil.h"

namespace foundation::util {

HRESULT shellFolderPath(int csidl, std::u16string &folder)
{
    WCHAR buffer[MAX_PATH] = {};
    const HRESULT hr = SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer);
    if (SUCCEEDED(hr))
        folder = buffer;
    return hr;
}

std::u16string withSlashes(std::u16string text)
{
    ReplaceChar(text, u'\\', u'/');
    return text;
}

} // namespace foundation::util
