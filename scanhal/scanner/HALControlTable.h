/*
 * The HAL's control codes: for each value of the code word's low byte, its name, what answers
 * it (a driver code or the scanner object itself), the arguments it takes and how its
 * success is logged. Codes 40 to 255 have no entry and do nothing.
 */
#pragma once

#include "platform/base/wintypes.h"

/* Who answers a code: the driver (through the table's shapes), or one of the scanner
 * object's own operations. */
enum class HALCodeKind {
    Nothing,
    Driver,
    Open,
    Close,
    AllocateRasterBlocks,
    ReleaseRasterBlocks,
    AllocateVBuffer,
    ReleaseVBuffer,
    PassThrough,
    DisableButtonThread,
    EnableButtonThread,
    SetProcessId,
    ExtractHelp,
};

/* What pvBufIn must hold for a driver code. */
enum class HALBufferIn {
    None,
    Dword, /* VT_UI4, else E_FAIL */
    OptionalDword, /* VT_UI4 is passed on, anything else passes nothing */
    Int64, /* VT_I8, else E_FAIL */
    ByteArray, /* a one-dimensional byte array from 0, else E_FAIL */
};

/* The 4-byte output a driver code writes into pvBufOut's data. */
enum class HALBufferOut {
    None,
    Dword, /* whatever pvBufOut's type */
    CheckedDword, /* VT_I4 or VT_UI4, else E_INVALIDARG */
};

/* The line a driver code's success logs. */
enum class HALLogStyle {
    Xml, /* name: "<XML out>" */
    Dword, /* name: "<4-byte output>" */
    NameOnly, /* name */
    ResultDocument, /* name: "<driver's result document>" */
    Control, /* ZBRHAL_CC_CONTROL: "<XML out>"; a failure logs nothing */
};

/* Extra rules of single codes. */
enum HALCodeRule : unsigned {
    HAL_RULE_NONE = 0,
    HAL_RULE_NEEDS_OPEN = 0x1, /* not open: output 0 and E_FAIL */
    HAL_RULE_BUSY_IN_USE = 0x2, /* a refusal "in use by another application" answers 170 */
    HAL_RULE_ERROR_TO_XML_OUT = 0x4, /* a refusal's result document is also the XML out */
    HAL_RULE_UPDATE_COUNTERS = 0x8, /* success copies the counters to the registry */
};

struct HALControlCode {
    BYTE cc;
    const WCHAR *name;
    HALCodeKind kind;
    DWORD lldCode;
    bool deviceHandle; /* false: the driver gets handle 0 */
    bool xmlIn;
    bool xmlOut;
    HALBufferIn in;
    HALBufferOut out;
    HALLogStyle log;
    unsigned rules;
};

/* The entry of a code, or null for codes 40 and above. */
const HALControlCode *FindHALControlCode(BYTE cc);
