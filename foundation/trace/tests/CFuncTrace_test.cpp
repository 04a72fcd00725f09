/*
 * The function tracer: its lines, result slots and output parameters, and the calling
 * pattern's macros, including a sink or an owner going away while the method runs.
 */
#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/text/utf.h"

#include "foundation/trace/CFuncTrace.h"
#include "foundation/trace/FuncTrace.h"

#include "tests/support/RecordingLogSink.h"

namespace {

using Texts = std::vector<std::u16string>;

/* A traced class in the calling pattern. */
class Device
{
    DECLARE_LOG_BLOCK(u"Device");

public:
    virtual ~Device() = default;

    HRESULT Open(const WCHAR *name, DWORD *pdwSize, const std::function<void()> &body = {})
    {
        HRESULT hr = S_OK;
        FUNC_TRACE(u"Open");
        FUNC_TRACE_RETURN(SetReturnHR, &hr, u"name = %s", name);
        FUNC_TRACE_OUTPUT_PARAMS(u"hr = 0x%08X", &hr, FUNC_TRACE_PARAM_INT, u"*pdwSize = %u",
                                 pdwSize, FUNC_TRACE_PARAM_DWORD);
        if (body)
            body();
        *pdwSize = 42;
        return hr;
    }

    /* Counts the evaluations of its traced arguments. */
    void Count(int &evaluated)
    {
        FUNC_TRACE(u"Count");
        FUNC_TRACE_RETURN(SetReturnInt, &evaluated, u"evaluated = %d", ++evaluated);
        FUNC_TRACE_PRINT(u"again %d", ++evaluated);
    }

    /* Const methods log and trace too. */
    bool IsOpen() const
    {
        bool open = true;
        FUNC_TRACE(u"IsOpen");
        FUNC_TRACE_RETURN(SetReturnBool, &open);
        LOG_WARN(u"asked");
        return open;
    }

    /* Destroys its own object while traced. */
    void Close()
    {
        FUNC_TRACE(u"Close");
        delete this;
    }
};

class TracedChild : public Device
{
    DECLARE_LOG_BLOCK(u"TracedChild");
};

std::string utf8(const std::u16string &text)
{
    return platform::toUtf8(text);
}

class CFuncTraceTest : public ::testing::Test
{
protected:
    void SetUp() override { sink_ = RecordingLogSink::install(); }
    void TearDown() override { RecordingLogSink::uninstall(); }

    /* A tracer over the test's sink and words, as the calling pattern makes it. */
    std::unique_ptr<CFuncTrace> trace(const WCHAR *name = u"Open")
    {
        return std::make_unique<CFuncTrace>(name, sink_, u"Feature", &featureWord_, u"Feature.Data",
                                            &dataWord_);
    }

    Texts texts(const std::u16string &name) const { return sink_->texts(name); }

    std::shared_ptr<RecordingLogSink> sink_;
    DWORD featureWord_ = LOG_ENTRY_INFO;
    DWORD dataWord_ = LOG_ENTRY_INFO;
};

TEST_F(CFuncTraceTest, LinesByChannelWords)
{
    struct Case {
        const char *label;
        DWORD feature;
        DWORD data;
        Texts featureLines;
        Texts dataLines;
    } const cases[] = {
        {"feature only", 4, 0, {u"Open Entered.", u"Open Exited: (0x00000000)"}, {}},
        {"data only",
         0,
         4,
         {u"Open Exited: (0x00000000)"},
         {u"Open: name = dev0", u"Open: hr = 0x00000000, *pdwSize = 42"}},
        {"both",
         7,
         7,
         {u"Open Entered.", u"Open Exited: (0x00000000)"},
         {u"Open: name = dev0", u"Open: hr = 0x00000000, *pdwSize = 42"}},
        {"errors only", 3, 3, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        RecordingLogSink::setLevel(u"Device", c.feature);
        RecordingLogSink::setLevel(u"Device.Data", c.data);
        sink_->clear();
        Device device;
        DWORD size = 0;
        EXPECT_EQ(device.Open(u"dev0", &size), S_OK);
        EXPECT_EQ(size, 42u);
        EXPECT_EQ(texts(u"Device"), c.featureLines);
        EXPECT_EQ(texts(u"Device.Data"), c.dataLines);
        for (const RecordedLogEntry &entry : sink_->entries())
            EXPECT_EQ(entry.level, LOG_ENTRY_INFO);
    }
}

TEST_F(CFuncTraceTest, ConstMethod)
{
    RecordingLogSink::setLevel(u"Device", LOG_ENTRY_WARNING | LOG_ENTRY_INFO);
    const Device device;
    EXPECT_TRUE(device.IsOpen());
    EXPECT_EQ(texts(u"Device"), (Texts {u"IsOpen Entered.", u"asked", u"IsOpen Exited: (TRUE)"}));
}

TEST_F(CFuncTraceTest, NoSinkNoTracer)
{
    RecordingLogSink::setLevel(u"Device", 7);
    RecordingLogSink::uninstall();
    Device device;
    DWORD size = 0;
    EXPECT_EQ(device.Open(u"dev0", &size), S_OK);
    EXPECT_TRUE(sink_->entries().empty());
}

TEST_F(CFuncTraceTest, TracedArgumentsEvaluatedOnlyWithTheDataBit)
{
    struct Case {
        DWORD data;
        int evaluated;
        Texts dataLines;
    } const cases[] = {
        {0, 0, {}},
        {4, 2, {u"Count: evaluated = 1", u"Count: again 2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data);
        RecordingLogSink::setLevel(u"Device", LOG_ENTRY_INFO);
        RecordingLogSink::setLevel(u"Device.Data", c.data);
        sink_->clear();
        Device device;
        int evaluated = 0;
        device.Count(evaluated);
        EXPECT_EQ(evaluated, c.evaluated);
        EXPECT_EQ(texts(u"Device.Data"), c.dataLines);
    }
}

TEST_F(CFuncTraceTest, DerivedClassTracesUnderItsOwnNames)
{
    RecordingLogSink::setLevel(u"TracedChild", LOG_ENTRY_INFO);
    TracedChild child;
    DWORD size = 0;
    child.Open(u"x", &size);
    EXPECT_EQ(texts(u"TracedChild"), (Texts {u"Open Entered.", u"Open Exited: (0x00000000)"}));
    EXPECT_TRUE(texts(u"Device").empty());
}

TEST_F(CFuncTraceTest, ResultSlots)
{
    HRESULT hr = E_FAIL;
    bool flagFalse = false;
    bool flagTrue = true;
    int integer = -5;
    std::u16string text = u"abc";
    const void *pointer = reinterpret_cast<const void *>(uintptr_t(0x123456789ABull));
    DWORD dword = 500;
    WORD word = 0x1F;
    float real = 1.5f;

    struct Case {
        std::function<void(CFuncTrace &)> set;
        std::u16string exited;
    } const cases[] = {
        {[&](CFuncTrace &) {}, u"Open Exited."},
        {[&](CFuncTrace &t) { t.SetReturnHR(&hr); }, u"Open Exited: (0x80004005)"},
        {[&](CFuncTrace &t) { t.SetReturnBool(&flagFalse); }, u"Open Exited: (FALSE)"},
        {[&](CFuncTrace &t) { t.SetReturnBool(&flagTrue); }, u"Open Exited: (TRUE)"},
        {[&](CFuncTrace &t) { t.SetReturnInt(&integer); }, u"Open Exited: (-5)"},
        {[&](CFuncTrace &t) { t.SetReturnString(&text); }, u"Open Exited: (abc)"},
        {[&](CFuncTrace &t) { t.SetReturnPtr(&pointer); }, u"Open Exited: (0x456789AB)"},
        {[&](CFuncTrace &t) { t.SetReturnDWORD(&dword); }, u"Open Exited: (0x     1F4)"},
        {[&](CFuncTrace &t) { t.SetReturnWORD(&word); }, u"Open Exited: (0x  1F)"},
        {[&](CFuncTrace &t) { t.SetReturnFloat(&real); }, u"Open Exited: (1.500000)"},
        /* Several set: the first in slot order wins. */
        {[&](CFuncTrace &t) {
             t.SetReturnDWORD(&dword);
             t.SetReturnBool(&flagTrue);
         },
         u"Open Exited: (TRUE)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(utf8(c.exited));
        sink_->clear();
        std::unique_ptr<CFuncTrace> tracer = trace();
        c.set(*tracer);
        tracer.reset();
        EXPECT_EQ(texts(u"Feature"), (Texts {u"Open Entered.", c.exited}));
    }
}

TEST_F(CFuncTraceTest, ResultReadAtExit)
{
    std::u16string result = u"before";
    {
        std::unique_ptr<CFuncTrace> tracer = trace();
        tracer->SetReturnString(&result, u"in = %d", 7);
        result = u"after";
    }
    EXPECT_EQ(texts(u"Feature"), (Texts {u"Open Entered.", u"Open Exited: (after)"}));
    EXPECT_EQ(texts(u"Feature.Data"), (Texts {u"Open: in = 7"}));
}

TEST_F(CFuncTraceTest, OutputParameterTypes)
{
    BYTE u8 = 200;
    signed char s8 = -3;
    WORD u16 = 65535;
    SHORT s16 = -2;
    int s32 = -7;
    DWORD u32 = 0xDEADBEEF;
    float f32 = 0.25f;
    double f64 = -1.5;
    LONGLONG s64 = -9000000000LL;
    ULONGLONG u64 = 0xFFFFFFFFFFFFFFFFull;
    std::u16string string = u"text";
    const WCHAR *pointer = u"ptr";
    int unknown = 1;

    {
        std::unique_ptr<CFuncTrace> tracer = trace();
        tracer->AddOutputParams(
            u"%u", &u8, FUNC_TRACE_PARAM_BYTE, u"%d", &s8, FUNC_TRACE_PARAM_CHAR, u"%u", &u8,
            FUNC_TRACE_PARAM_UCHAR, u"%u", &u16, FUNC_TRACE_PARAM_WORD, u"%d", &s32,
            FUNC_TRACE_PARAM_INT, u"%d", &s16, FUNC_TRACE_PARAM_SHORT, u"0x%08X", &u32,
            FUNC_TRACE_PARAM_DWORD, u"%.2f", &f32, FUNC_TRACE_PARAM_FLOAT, u"%.1f", &f64,
            FUNC_TRACE_PARAM_DOUBLE, u"%I64d", &s64, FUNC_TRACE_PARAM_INT64, u"%I64X", &u64,
            FUNC_TRACE_PARAM_UINT64, u"s = %s", &string, FUNC_TRACE_PARAM_WSTRING, u"p = %s",
            &pointer, FUNC_TRACE_PARAM_PTR, u"%d", &unknown, 13,
            static_cast<const WCHAR *>(nullptr));
    }
    EXPECT_EQ(texts(u"Feature.Data"),
              (Texts {u"Open: 200, -3, 200, 65535, -7, -2, 0xDEADBEEF, 0.25, -1.5, -9000000000, "
                      u"FFFFFFFFFFFFFFFF, s = text, p = ptr, [Unknown Param Type]"}));
}

TEST_F(CFuncTraceTest, AddOutputParamsStartsAtZeroAndStopsAtNull)
{
    int a = 1;
    int b = 2;
    int c = 3;
    const WCHAR *const end = nullptr;
    {
        std::unique_ptr<CFuncTrace> tracer = trace();
        tracer->AddOutputParams(u"a=%d", &a, 4, u"b=%d", &b, 4, u"c=%d", &c, 4, end);
        tracer->AddOutputParams(u"c=%d", &c, 4, end);
        /* A null value ends the list too; what came before it is kept. */
        tracer->AddOutputParams(u"c=%d", &c, 4, u"x=%d", static_cast<int *>(nullptr), 4,
                                u"never=%d", &a, 4, end);
        /* A null first entry stores nothing. */
        tracer->AddOutputParams(end);
    }
    EXPECT_EQ(texts(u"Feature.Data"), (Texts {u"Open: c=3, b=2, c=3"}));
}

TEST_F(CFuncTraceTest, DataBitRaisedDuringTheMethodGivesTheParametersLine)
{
    dataWord_ = 0;
    int value = 9;
    {
        std::unique_ptr<CFuncTrace> tracer = trace();
        tracer->Print(u"not logged");
        tracer->AddOutputParams(u"v=%d", &value, 4, static_cast<const WCHAR *>(nullptr));
        dataWord_ = LOG_ENTRY_INFO;
    }
    EXPECT_EQ(texts(u"Feature.Data"), (Texts {u"Open: v=9"}));
    EXPECT_EQ(texts(u"Feature"), (Texts {u"Open Entered.", u"Open Exited."}));
}

TEST_F(CFuncTraceTest, FailingParametersLineIsReportedAndExitStillLogged)
{
    int value = 1;
    sink_->setOnLog([](const RecordedLogEntry &entry) {
        if (entry.text == u"Open: v=1")
            throw std::runtime_error("sink failed");
    });
    {
        std::unique_ptr<CFuncTrace> tracer = trace();
        tracer->AddOutputParams(u"v=%d", &value, 4, static_cast<const WCHAR *>(nullptr));
    }
    std::vector<RecordedLogEntry> entries = sink_->entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].level, LOG_ENTRY_ERROR);
    EXPECT_EQ(entries[1].featureName, u"Feature");
    EXPECT_EQ(entries[1].text, u"Unhandled exception while trying to log output paramters");
    EXPECT_EQ(entries[2].text, u"Open Exited.");
}

TEST_F(CFuncTraceTest, ThrowingSinkNeverReachesTheMethod)
{
    sink_->setOnLog([](const RecordedLogEntry &) { throw std::runtime_error("sink failed"); });
    int value = 1;
    EXPECT_NO_THROW({
        std::unique_ptr<CFuncTrace> tracer = trace();
        tracer->Print(u"x");
        tracer->AddOutputParams(u"v=%d", &value, 4, static_cast<const WCHAR *>(nullptr));
    });
    EXPECT_TRUE(sink_->entries().empty());
}

TEST_F(CFuncTraceTest, OwnerDestroyedInsideItsTracedMethod)
{
    RecordingLogSink::setLevel(u"Device", LOG_ENTRY_INFO);
    (new Device)->Close();
    EXPECT_EQ(texts(u"Device"), (Texts {u"Close Entered.", u"Close Exited."}));
}

TEST_F(CFuncTraceTest, SinkRemovedWhileTheMethodRuns)
{
    RecordingLogSink::setLevel(u"Device", LOG_ENTRY_INFO);
    Texts seen;
    sink_->setOnLog([&seen](const RecordedLogEntry &entry) { seen.push_back(entry.text); });
    std::weak_ptr<RecordingLogSink> weak = sink_;
    sink_.reset();

    Device device;
    DWORD size = 0;
    device.Open(u"x", &size, [&weak] {
        RecordingLogSink::uninstall();
        EXPECT_FALSE(weak.expired()) << "the tracer keeps the sink";
    });
    EXPECT_TRUE(weak.expired()) << "released with the tracer";
    EXPECT_EQ(seen, (Texts {u"Open Entered.", u"Open Exited: (0x00000000)"}));

    /* Later calls find no sink and make no tracer. */
    device.Open(u"x", &size);
    EXPECT_EQ(seen.size(), 2u);
}

TEST(CFuncTraceHolder, DeletesItsTracer)
{
    auto sink = std::make_shared<RecordingLogSink>();
    DWORD word = LOG_ENTRY_INFO;
    {
        CFuncTraceHolder holder;
        holder.m_pFuncTrace
            = std::make_unique<CFuncTrace>(u"F", sink, u"N", &word, u"N.Data", nullptr);
        EXPECT_EQ(sink->texts(u"N"), (Texts {u"F Entered."}));
    }
    EXPECT_EQ(sink->texts(u"N"), (Texts {u"F Entered.", u"F Exited."}));
}

} // namespace
