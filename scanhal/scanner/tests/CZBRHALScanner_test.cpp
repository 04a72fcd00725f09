#include <gtest/gtest.h>

#include "platform/session/wtsapi32.h"

#include "interfaces/lld/LLDControlCodes.h"

#include "scanhal/scanner/ZBRHALResults.h"
#include "scanhal/scanner/tests/ScannerTestSupport.h"

using namespace scanhal::test;

namespace {

TEST_F(ScannerTest, WithoutUsableDriverLockAndUnlockFail)
{
    for (const char16_t *name : {u"no_such_library.dll", u"scanlld_noread.dll"}) {
        SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
        auto scanner = makeScanner(false, name);
        EXPECT_FALSE(scanner->HasDriver());
        LONG status = 7;
        EXPECT_EQ(scanner->raw_LockScanner(1234, &status, 100), E_FAIL);
        EXPECT_EQ(status, 0);
        status = 7;
        EXPECT_EQ(scanner->raw_UnlockScanner(&status), E_FAIL);
        EXPECT_EQ(status, 0);
    }
    EXPECT_TRUE(script_->codes().empty());
}

} // namespace
