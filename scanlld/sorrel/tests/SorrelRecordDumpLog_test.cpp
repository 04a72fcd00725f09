/*
 * A record dump written as the command layer writes it: one information entry on the data
 * channel of the "Sorrel Device" feature, its text unchanged.
 */
#include <gtest/gtest.h>

#include "foundation/logging/LogBlock.h"

#include "scanlld/sorrel/SorrelInq.h"
#include "scanlld/sorrel/SorrelSenseData.h"
#include "tests/support/RecordingLogSink.h"

namespace {

class DumpWriter
{
    DECLARE_LOG_BLOCK(u"Sorrel Device");

public:
    virtual ~DumpWriter() = default;
    void dump(const std::u16string &text) { LOGDATA_INFO(u"%s", text.c_str()); }
};

TEST(SorrelRecordDumpLog, DumpsArriveAsOneDataEntry)
{
    auto sink = RecordingLogSink::install();
    RecordingLogSink::setLevel(u"Sorrel Device.Data", LOG_ENTRY_INFO);

    SorrelSenseData sense;
    sense.set(SorrelSenseData::ASC, BYTE {0x80});
    SorrelInq inquiry;
    inquiry.set(SorrelInq::ProductQualifier, BYTE {6});

    DumpWriter writer;
    writer._getFeatureFlag(); /* the command's entry line initializes the block first */
    writer.dump(sense.Dump());
    writer.dump(inquiry.Dump());
    EXPECT_EQ(sink->texts(u"Sorrel Device.Data"),
              (std::vector<std::u16string> {sense.Dump(), inquiry.Dump()}));
    EXPECT_NE(sense.Dump().find(u"Additional Sense Code = 0x80\nAdditional Sense Qualifier= "
                                u"0x00\n"),
              std::u16string::npos);
}

} // namespace
