/*
 * The world of a CHALWrapper test: COM in this thread, the scripted HAL served by the class
 * the standard device key names, the key itself, and the answers of a scanner that supports
 * English and German and starts a calibration that can be cancelled.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/ScriptedHALClass.h"

namespace scancal_test {

/* The start reply of the driver, with the cancel ability given. */
std::u16string StartReply(bool bCancelAbility);

/* A status reply: its StatusText, and the optional elements when given. */
struct StatusReply {
    ULONG status = 0;
    std::optional<std::u16string> statusText;
    std::optional<int> progress;
    std::optional<std::u16string> errorDescription;
    std::optional<std::u16string> errMessageText;

    std::u16string Document() const;
};

class WrapperFixture : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    scanstack::test::ScriptedHAL &hal() { return halClass_->hal(); }
    /* The next poll's answer: S_OK with the reply, the status in pvBufOut. */
    void answerPoll(const StatusReply &reply, LONG code = 24);

    std::unique_ptr<scanstack::test::ScriptedHALClass> halClass_;

private:
    bool comInitialized_ = false;
};

} // namespace scancal_test
