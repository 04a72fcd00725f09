/*
 * A record dump written as the command layer writes it: one information entry on the data
 * channel of the "Avision Device" feature, its text unchanged.
 */
#include <gtest/gtest.h>

#include "foundation/logging/LogBlock.h"

#include "scanlld/avision/AvisionInq.h"
#include "scanlld/avision/AvisionSenseData.h"
#include "tests/support/RecordingLogSink.h"

namespace {

class DumpWriter
{
    DECLARE_LOG_BLOCK(u"Avision Device");

public:
    virtual ~DumpWriter() = default;
    void dump(const std::u16string &text) { LOGDATA_INFO(u"%s", text.c_str()); }
};

TEST(AvisionRecordDumpLog, DumpsArriveAsOneDataEntry)
{
    auto sink = RecordingLogSink::install();
    RecordingLogSink::setLevel(u"Avision Device.Data", LOG_ENTRY_INFO);

    AvisionSenseData sense;
    sense.set(AvisionSenseData::ASC, BYTE {0x80});
    AvisionInq inquiry;
    inquiry.set(AvisionInq::ProductQualifier, BYTE {6});

    DumpWriter writer;
    writer._getFeatureFlag(); /* the command's entry line initializes the block first */
    writer.dump(sense.Dump());
    writer.dump(inquiry.Dump());
    EXPECT_EQ(sink->texts(u"Avision Device.Data"),
              (std::vector<std::u16string> {sense.Dump(), inquiry.Dump()}));
    EXPECT_NE(sense.Dump().find(u"Additional Sense Code = 0x80\nAdditional Sense Qualifier= "
                                u"0x00\n"),
              std::u16string::npos);
}

} // namespace
