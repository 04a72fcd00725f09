/*
 * The tracer's stack owner.
 */
#include "foundation/trace/CFuncTraceHolder.h"

CFuncTraceHolder::~CFuncTraceHolder()
{
    m_pFuncTrace.reset();
}
