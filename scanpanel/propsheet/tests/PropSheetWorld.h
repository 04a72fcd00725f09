/*
 * The world of the property-sheet end-to-end tests: the simulated scanner plugged in, its
 * HAL installed by the device installer and started as a service, the in-process HAL
 * registered. Everything started here is stopped by its process id.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/scoped_variable.h"

namespace propsheet_e2e {

class PropSheetWorld : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /* A text value of the scanner's device key. */
    std::u16string deviceValue(const char16_t *name) const;
    /* The model folder's HWProps.ini. */
    std::filesystem::path hwPropsPath() const;

    std::unique_ptr<platform::test::ScopedVariable> path_;
    std::unique_ptr<scanstack::test::ChildProcess> scansim_;
    std::string service_;
    std::u16string deviceKey_;
};

} // namespace propsheet_e2e
