/*
 * Reading the item of the device description that an operation's XPath selected.
 */
#pragma once

#include <string>

#include "platform/base/wintypes.h"
#include "platform/oleaut/comutil.h"

#include "foundation/xmlstore/MSXML6StoreBSTR.h"

/* The attribute of the store's current node; false when it has none. */
inline bool ReadItemAttribute(MSXML6StoreBSTR &item, const WCHAR *name, std::u16string &value)
{
    _bstr_t text;
    if (!item.GetAttribute(name, text))
        return false;
    value.assign(static_cast<const WCHAR *>(text), text.length());
    return true;
}
