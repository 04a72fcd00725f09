/*
 * The tracer factory of the calling pattern.
 */
#include "foundation/trace/FuncTrace.h"

std::unique_ptr<CFuncTrace> MakeFuncTrace(const WCHAR *functionName, LogBlock &block)
{
    std::shared_ptr<CLogInterface> sink = block.acquireSink();
    if (!sink)
        return nullptr;
    return std::make_unique<CFuncTrace>(functionName, std::move(sink), block.featureName(),
                                        block.featureWord(), block.dataFeatureName(),
                                        block.dataWord());
}
