/*
 * MetaVBufferHeader: the record the HAL writes at offset 0 of a client's metadata buffer
 * after a read, and the in-process HAL reads back: this header, then the Operation document
 * as UTF-16LE text with its terminating zero, then the optional stream image. Every field
 * is a little-endian 64-bit integer.
 */
#pragma once

#include <cstddef>
#include <cstdint>

struct MetaVBufferHeader {
    uint64_t ullXmlOffset; /* sizeof(MetaVBufferHeader): where the XML starts */
    uint64_t ullXmlSize; /* bytes of XML, its terminator included */
    uint64_t ullDataOffset; /* ullXmlOffset + ullXmlSize: where the image starts */
    uint64_t ullDataSize; /* bytes of image, 0 when there is none */
    uint64_t ullSideKind; /* MetaSideKind */
};

enum MetaSideKind : uint64_t { META_SIDE_FRONT = 0, META_SIDE_BACK = 1, META_SIDE_BOTH = 2 };

static_assert(sizeof(MetaVBufferHeader) == 40 && offsetof(MetaVBufferHeader, ullSideKind) == 32);
