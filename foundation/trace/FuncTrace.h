/*
 * The calling pattern of a traced method, as macros for the methods of a logging class
 * (a class with DECLARE_LOG_BLOCK):
 *
 *   HRESULT CThing::Open(const WCHAR *name, DWORD *pdwSize)
 *   {
 *       HRESULT hr = S_OK;                  // result and outputs first: they must outlive
 *       FUNC_TRACE(u"Open");                // the tracer, which reads them at the exit
 *       FUNC_TRACE_RETURN(SetReturnHR, &hr, u"name = %s", name);
 *       FUNC_TRACE_OUTPUT_PARAMS(u"hr = 0x%08X", &hr, FUNC_TRACE_PARAM_INT,
 *                                u"*pdwSize = %u", pdwSize, FUNC_TRACE_PARAM_DWORD);
 *       ...
 *       return hr;
 *   }
 *
 * A tracer is made only when the feature or the data word has the information bit and a sink
 * runs; otherwise the cost is the two bit tests. Format arguments of FUNC_TRACE_RETURN and
 * FUNC_TRACE_PRINT are evaluated only when the data channel's information bit is set.
 */
#pragma once

#include <memory>

#include "foundation/logging/LogBlock.h"
#include "foundation/trace/CFuncTrace.h"
#include "foundation/trace/CFuncTraceHolder.h"

/* A tracer for the block's current sink, names and words; null while no sink runs. */
std::unique_ptr<CFuncTrace> MakeFuncTrace(const WCHAR *functionName, LogBlock &block);

#define FUNC_TRACE(functionName)                                                                   \
    CFuncTraceHolder funcTraceHolder;                                                              \
    if ((this->_getFeatureFlag() & LOG_ENTRY_INFO) || (this->_getDataFlag() & LOG_ENTRY_INFO))     \
    funcTraceHolder.m_pFuncTrace = MakeFuncTrace(functionName, this->GetLogBlock())

/* Registers the result variable with one of the tracer's setters (SetReturnHR ...). */
#define FUNC_TRACE_RETURN(setter, result, ...)                                                     \
    do {                                                                                           \
        if (CFuncTrace *funcTrace = funcTraceHolder.m_pFuncTrace.get()) {                          \
            if (this->_getDataFlag() & LOG_ENTRY_INFO)                                             \
                funcTrace->setter(result __VA_OPT__(, ) __VA_ARGS__);                              \
            else                                                                                   \
                funcTrace->setter(result);                                                         \
        }                                                                                          \
    } while (0)

/* Registers output parameters: triples of format, address and FuncTraceParamType. */
#define FUNC_TRACE_OUTPUT_PARAMS(...)                                                              \
    do {                                                                                           \
        if (CFuncTrace *funcTrace = funcTraceHolder.m_pFuncTrace.get())                            \
            funcTrace->AddOutputParams(__VA_ARGS__, static_cast<const WCHAR *>(nullptr));          \
    } while (0)

/* A line of the method on the data channel. */
#define FUNC_TRACE_PRINT(...)                                                                      \
    do {                                                                                           \
        CFuncTrace *funcTrace = funcTraceHolder.m_pFuncTrace.get();                                \
        if (funcTrace && (this->_getDataFlag() & LOG_ENTRY_INFO))                                  \
            funcTrace->Print(__VA_ARGS__);                                                         \
    } while (0)
