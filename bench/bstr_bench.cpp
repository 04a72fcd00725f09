/*
 * The cost of a BSTR against a std::u16string for one 32-character text: allocate and free.
 */
#include <string>

#include <benchmark/benchmark.h>

#include "platform/oleaut/bstr.h"

namespace {

constexpr const char16_t *kText = u"<Result><ErrorCode>0</ErrorCode>";
static_assert(std::char_traits<char16_t>::length(kText) == 32);

void BM_SysAllocStringFree(benchmark::State &state)
{
    for (auto _ : state) {
        BSTR s = SysAllocString(kText);
        benchmark::DoNotOptimize(s);
        SysFreeString(s);
    }
}
BENCHMARK(BM_SysAllocStringFree);

void BM_U16StringConstruct(benchmark::State &state)
{
    for (auto _ : state) {
        std::u16string s(kText);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_U16StringConstruct);

} // namespace

BENCHMARK_MAIN();
