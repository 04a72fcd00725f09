/*
 * Internal to the COM runtime: the class object of the Global Interface Table, which
 * activation answers for CLSID_StdGlobalInterfaceTable.
 */
#pragma once

#include "platform/base/wintypes.h"
#include "platform/oleaut/guid.h"

namespace platform::com {

/* The table's class factory asked for riid, as a DllGetClassObject would answer it. */
HRESULT globalInterfaceTableClassObject(REFIID riid, void **ppv);

} // namespace platform::com
