/*
 * The stack owner of a method's tracer.
 */
#pragma once

#include <memory>

#include "foundation/trace/CFuncTrace.h"

/*
 * Lives on the traced method's stack, empty while tracing is off. Its destruction at the end
 * of the method's scope deletes the tracer, which writes the exit lines. Belongs to the thread
 * running the method.
 */
class CFuncTraceHolder
{
public:
    CFuncTraceHolder() = default;
    CFuncTraceHolder(const CFuncTraceHolder &) = delete;
    CFuncTraceHolder &operator=(const CFuncTraceHolder &) = delete;
    virtual ~CFuncTraceHolder();

    std::unique_ptr<CFuncTrace> m_pFuncTrace;
};
