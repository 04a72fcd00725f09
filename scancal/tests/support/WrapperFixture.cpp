/*
 * Provides the CHALWrapper test world and the driver's XML replies. SetUp initializes COM, serves
 * the scripted HAL under the standard INPROC_CLSID, writes device key 0000, and sets standing
 * answers for control codes 6 and 23. Tests then queue one answer per poll with answerPoll.
 * TearDown revokes the class before uninitializing COM.
 */
#include "scancal/tests/support/WrapperFixture.h"

#include "platform/oleaut/guid.h"
#include "platform/text/utf.h"

#include "scancal/tests/support/DeviceKeyFixture.h"

namespace scancal_test {

std::u16string StartReply(bool bCancelAbility)
{
    // The flag selects "On" or "Off" in CancelAbility. The rest of the reply is fixed, with status
    // Code 2.
    return std::u16string(u"<ZBRMaintenanceStatus Code=\"2\"><CancelAbility>")
        + (bCancelAbility ? u"On" : u"Off")
        + u"</CancelAbility>\n<ScannerName>Orbit</ScannerName>\n"
          u"<OperationText>Scanner Calibration</OperationText>\n"
          u"<MaintenanceText>Please insert the calibration page.</MaintenanceText>\n"
          u"<StatusText>Waiting for scanner initialization to complete ...</StatusText>\n"
          u"</ZBRMaintenanceStatus>";
}

std::u16string StatusReply::Document() const
{
    // The optional elements always appear in the same order. For example, status 3 with progress
    // 50 gives `<ZBRMaintenanceStatus Code="3">`, then `<Progress>50</Progress>`, then the closing
    // tag, each on its own line.
    std::u16string document
        = u"<ZBRMaintenanceStatus Code=\"" + platform::toUtf16(std::to_string(status)) + u"\">\n";
    if (errorDescription)
        document += u"<ErrorDescription>" + *errorDescription + u"</ErrorDescription>\n";
    if (progress)
        document += u"<Progress>" + platform::toUtf16(std::to_string(*progress)) + u"</Progress>\n";
    if (statusText)
        document += u"<StatusText>" + *statusText + u"</StatusText>\n";
    if (errMessageText)
        document += u"<ErrMessageText>" + *errMessageText + u"</ErrMessageText>\n";
    return document + u"</ZBRMaintenanceStatus>";
}

void WrapperFixture::SetUp()
{
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    comInitialized_ = true;
    CLSID clsid {};
    ASSERT_EQ(CLSIDFromString(kInprocClsid.c_str(), &clsid), S_OK);
    // The class is registered before the device key that names its CLSID is written, so the key
    // never points at a class that is not served.
    halClass_ = std::make_unique<scanstack::test::ScriptedHALClass>(clsid, CLSCTX_INPROC_SERVER);
    ASSERT_TRUE(halClass_->registered());
    WriteDeviceKey(u"0000", StandardDeviceValues());
    // answer sets a standing reply for every call with that code, unlike answerOnce in answerPoll.
    hal().answer(6, {S_OK, u"<Scanner><SupportedLanguages>EG</SupportedLanguages></Scanner>", {}});
    hal().answer(23, {S_OK, StartReply(true), {}});
}

void WrapperFixture::TearDown()
{
    // Resetting halClass_ revokes the class object while COM is still initialized in this thread.
    halClass_.reset();
    if (comInitialized_)
        CoUninitialize();
}

void WrapperFixture::answerPoll(const StatusReply &reply, LONG code)
{
    // Each call queues one answer. Several calls queue successive polls, and each carries its
    // status as the third item.
    hal().answerOnce(code, {S_OK, reply.Document(), reply.status});
}

} // namespace scancal_test
