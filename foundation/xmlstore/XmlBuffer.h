/*
 * The owner of a libxml2 output buffer, the one that documents and nodes are saved into.
 */
#pragma once

#ifndef FOUNDATION_XMLSTORE_BUILDING
#error "foundation/xmlstore/XmlBuffer.h is internal to the XML store"
#endif

#include <libxml/tree.h>

#include "platform/base/unique_handle.h"

namespace foundation::xmlstore {

struct XmlBufferTraits {
    static xmlBufferPtr invalid() { return nullptr; }
    static bool isValid(xmlBufferPtr buffer) { return buffer != nullptr; }
    static void close(xmlBufferPtr buffer) { xmlBufferFree(buffer); }
};
using UniqueXmlBuffer = platform::UniqueHandle<xmlBufferPtr, XmlBufferTraits>;

} // namespace foundation::xmlstore
