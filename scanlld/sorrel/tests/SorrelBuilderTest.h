/*
 * The fixture of the builder tests: a scripted interface and a recording log sink with the
 * interface's feature and data channels on, and the builders' own log lines without those of
 * the command runner.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanlld/sorrel/tests/ScriptedSorrelInterface.h"
#include "tests/support/RecordingLogSink.h"

class SorrelBuilderTest : public ::testing::Test
{
protected:
    using Lines = std::vector<std::u16string>;

    static inline const std::u16string kFeature = u"Sorrel Device";
    static inline const std::u16string kData = u"Sorrel Device.Data";

    void SetUp() override
    {
        sink_ = RecordingLogSink::install();
        RecordingLogSink::setLevel(kFeature, LOG_ENTRY_ERROR | LOG_ENTRY_WARNING | LOG_ENTRY_INFO);
        RecordingLogSink::setLevel(kData, LOG_ENTRY_INFO);
    }

    /* The lines of the builders, without those of the command runner. */
    Lines builderLines(const std::u16string &feature) const
    {
        Lines lines;
        for (const std::u16string &line : sink_->texts(feature))
            if (line.rfind(u"DoSCSICommand", 0) != 0 && line.rfind(u"Before Sending", 0) != 0
                && line.rfind(u"After Sending", 0) != 0)
                lines.push_back(line);
        return lines;
    }

    std::shared_ptr<RecordingLogSink> sink_;
    ScriptedSorrelInterface scanner_;
};
