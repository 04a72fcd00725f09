/*
 * A client's text for the log lines: the text itself, or "NULL" for a null BSTR.
 */
#pragma once

#include "platform/base/wintypes.h"
#include "platform/oleaut/bstr.h"

inline const WCHAR *TextOrNull(BSTR text)
{
    return text ? text : u"NULL";
}
