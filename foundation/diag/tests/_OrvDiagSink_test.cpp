/*
 * The diagnostics sink in one process, against the real configuration server registered in
 * the test's world and recording emitters installed there.
 */
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kernel/handleapi.h"
#include "platform/kernel/synchapi.h"
#include "platform/text/utf.h"
#include "platform/world/debug_output.h"
#include "platform/world/world.h"

#include "foundation/diag/DiagSink.h"
#include "foundation/diag/DiagSinkTestHooks.h"
#include "foundation/diag/_OrvDiagSink.h"
#include "foundation/diag/tests/DiagSinkTestSupport.h"
#include "foundation/logging/CLogInterface.h"

namespace {

using diagtest::installLibrary;
using diagtest::readFile;
using diagtest::waitFor;
using diagtest::writeConfig;

class DiagSink : public testing::Test
{
protected:
    void SetUp() override
    {
        platform::setDebugOutputHook([this](std::u16string_view text) {
            std::lock_guard guard(debugLock_);
            debug_ += platform::toUtf8(text);
        });
    }
    void TearDown() override
    {
        StopDiagSink();
        SetDiagSinkTestHooks({});
        platform::setDebugOutputHook({});
    }

    static std::shared_ptr<CLogInterface> sink() { return GetLogInterfacePtr()->Get(); }

    static DWORD level(const char16_t *feature) { return LevelWordLoad(LevelMapFind(feature)); }

    static void log(const char16_t *feature, const char16_t *text)
    {
        if (auto s = sink())
            s->Log(LOG_ENTRY_WARNING, 11, 22, u"12:00:00.000", feature, text);
    }

    /* What the recording emitter installed as name has written. */
    static std::string recorded(const std::string &name)
    {
        return readFile(platform::world::root() / "Log" / (name + ".log"));
    }

    std::string debugText()
    {
        std::lock_guard guard(debugLock_);
        return debug_;
    }

    std::string emitterSection(const std::filesystem::path &path)
    {
        return "[Emitter]\nPath=" + path.string() + "\n";
    }

private:
    std::mutex debugLock_;
    std::string debug_;
};

TEST_F(DiagSink, WithoutServerNothingIsPublished)
{
    StartDiagSink(u"Pelmora", u"VUZODIZ");
    EXPECT_FALSE(GetLogInterfacePtr()->Get());
    StartDiagSink(u"Pelmora", u"VUZODIZ");
    StopDiagSink();
    EXPECT_FALSE(GetLogInterfacePtr()->Get());
    StopDiagSink();
}

TEST_F(DiagSink, StartTwiceStopTwice)
{
    diagtest::registerServer();
    StartDiagSink(u"Pelmora", u"VUZODIZ");
    const auto first = sink();
    ASSERT_TRUE(first);
    StartDiagSink(u"Pelmora", u"PQMT");
    EXPECT_EQ(sink(), first);

    StopDiagSink();
    EXPECT_FALSE(GetLogInterfacePtr()->Get());
    StopDiagSink();

    StartDiagSink(u"Pelmora", u"VUZODIZ");
    ASSERT_TRUE(sink());
    EXPECT_NE(sink(), first);
}

TEST_F(DiagSink, LevelsAndEntriesFollowTheConfiguration)
{
    diagtest::registerServer();
    const auto emitter = installLibrary("diag_recording_emitter.dll", "first.dll");
    writeConfig(emitterSection(emitter)
                + "[Pelmora/VUZODIZ]\n*=1\nHAL Service Module=7\n"
                  "[Pelmora/PQMT]\nHAL Service Module=2\n");
    StartDiagSink(u"Pelmora", u"VUZODIZ");
    ASSERT_TRUE(sink());

    /* Listed features got their words when the sink read the configuration. */
    EXPECT_EQ(level(u"HAL Service Module"), 7u);
    const DWORD *late = sink()->GetLevel(u"Late Feature");
    EXPECT_EQ(LevelWordLoad(late), 1u);
    EXPECT_EQ(late, LevelMapFind(u"Late Feature"));

    log(u"HAL Service Module", u"first entry");
    EXPECT_EQ(recorded("first.dll"),
              "Pelmora|2|11|22|12:00:00.000|VUZODIZ.HAL Service Module|first entry\n");

    /* A change event: the emitter is swapped, a registered feature follows '*'. */
    const auto second = installLibrary("diag_recording_emitter.dll", "second.dll");
    writeConfig(emitterSection(second) + "[Pelmora/VUZODIZ]\n*=4\nHAL Service Module=3\n");
    ASSERT_TRUE(waitFor([&] { return LevelWordLoad(late) == 4u; }));
    EXPECT_EQ(level(u"HAL Service Module"), 3u);
    log(u"Late Feature", u"second entry");
    EXPECT_EQ(recorded("second.dll"),
              "Pelmora|2|11|22|12:00:00.000|VUZODIZ.Late Feature|second entry\n");
    EXPECT_EQ(recorded("first.dll"),
              "Pelmora|2|11|22|12:00:00.000|VUZODIZ.HAL Service Module|first entry\n");

    /* Features the configuration no longer lists keep their words. */
    writeConfig(emitterSection(second) + "[Pelmora/VUZODIZ]\n");
    ASSERT_TRUE(waitFor([&] { return LevelWordLoad(late) == 0u; }));
    EXPECT_EQ(level(u"HAL Service Module"), 3u);
}

TEST_F(DiagSink, RegisteredLevelHoldsUntilListed)
{
    diagtest::registerServer();
    writeConfig("[Pelmora/VUZODIZ]\n*=2\n");
    StartDiagSink(u"Pelmora", u"VUZODIZ");
    ASSERT_TRUE(sink());
    const DWORD *word = sink()->GetLevel(u"Early");
    EXPECT_EQ(LevelWordLoad(word), 2u);
    writeConfig("[Pelmora/VUZODIZ]\n*=2\nEarly=5\n");
    ASSERT_TRUE(waitFor([&] { return LevelWordLoad(word) == 5u; }));

    /* A registration that cannot reach a server answers 0. */
    StopDiagSink();
    _OrvDiagSink orphan(u"Pelmora", u"NOSUCHAPP");
    EXPECT_EQ(LevelWordLoad(orphan.GetLevel(u"Early")), 0u);
}

std::vector<std::string> mappedFiles()
{
    std::vector<std::string> files;
    std::istringstream maps(readFile("/proc/self/maps"));
    for (std::string line; std::getline(maps, line);) {
        const size_t slash = line.find('/');
        if (slash != std::string::npos)
            files.push_back(line.substr(slash));
    }
    return files;
}

TEST_F(DiagSink, LibraryWithoutEmitIsNotKept)
{
    diagtest::registerServer();
    const auto library = installLibrary("diag_no_emit.dll", "noemit.dll");
    writeConfig(emitterSection(library) + "[Pelmora/VUZODIZ]\n*=7\n");
    StartDiagSink(u"Pelmora", u"VUZODIZ");
    ASSERT_TRUE(sink());
    EXPECT_EQ(LevelWordLoad(sink()->GetLevel(u"X")), 7u);
    log(u"X", u"nowhere");
    EXPECT_NE(debugText().find("emitter has no Emit"), std::string::npos) << debugText();
    for (const std::string &file : mappedFiles())
        EXPECT_EQ(file.find("noemit.dll"), std::string::npos) << file;

    /* A later change to a real emitter binds it. */
    const auto emitter = installLibrary("diag_recording_emitter.dll", "real.dll");
    writeConfig(emitterSection(emitter) + "[Pelmora/VUZODIZ]\n*=5\n");
    ASSERT_TRUE(waitFor([] { return level(u"X") == 5u; }));
    log(u"X", u"somewhere");
    EXPECT_NE(recorded("real.dll").find("|VUZODIZ.X|somewhere"), std::string::npos);
}

TEST_F(DiagSink, UntrustedEmittersAreRefused)
{
    const auto good = installLibrary("diag_recording_emitter.dll", "good.dll");
    const auto link = good.parent_path() / "link.dll";
    std::filesystem::create_symlink(good, link);
    struct Case {
        std::string path;
        const char *reason;
    };
    std::vector<Case> cases = {
        {installLibrary("diag_recording_emitter.dll", "group.dll", 0775).string(),
         "writable by group or others"},
        {installLibrary("diag_recording_emitter.dll", "world.dll", 0757).string(),
         "writable by group or others"},
        {link.string(), "a symbolic link"},
        {"emit/good.dll", "not an absolute path"},
        {good.parent_path().string(), "not a regular file"},
        {(good.parent_path() / "missing.dll").string(), "cannot be opened"},
    };
    const auto open = good.parent_path() / "open";
    std::filesystem::create_directories(open);
    std::filesystem::copy_file(good, open / "inopen.dll");
    chmod(open.c_str(), 0777);
    cases.push_back({(open / "inopen.dll").string(), "in a folder others can write"});
    /* Only a privileged test run can give a file away. */
    const auto foreign = installLibrary("diag_recording_emitter.dll", "foreign.dll");
    if (chown(foreign.c_str(), 65534, 65534) == 0)
        cases.push_back({foreign.string(), "owned by another user"});
    diagtest::registerServer();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        writeConfig("[Emitter]\nPath=" + c.path + "\n[Pelmora/VUZODIZ]\n*=7\n");
        StartDiagSink(u"Pelmora", u"VUZODIZ");
        ASSERT_TRUE(sink());
        log(u"X", u"refused");
        StopDiagSink();
        EXPECT_NE(debugText().find(std::string("emitter refused (") + c.reason), std::string::npos)
            << debugText();
    }
    for (const char *name :
         {"good.dll", "group.dll", "world.dll", "link.dll", "inopen.dll", "foreign.dll"})
        EXPECT_EQ(recorded(name), "") << name;
}

TEST_F(DiagSink, ChangeAfterStopDoesNothing)
{
    diagtest::registerServer();
    writeConfig("[Pelmora/VUZODIZ]\nF=1\n");
    StartDiagSink(u"Pelmora", u"VUZODIZ");
    auto kept = std::dynamic_pointer_cast<_OrvDiagSink>(sink());
    ASSERT_TRUE(kept);
    StopDiagSink();
    writeConfig("[Pelmora/VUZODIZ]\nF=6\n");
    EXPECT_EQ(kept->OnConfigChanged(), 0);
    EXPECT_EQ(level(u"F"), 1u);
}

TEST_F(DiagSink, StuckThreadIsLeftRunning)
{
    diagtest::registerServer();
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DiagSinkTestHooks hooks;
    hooks.stopTimeoutMs = 100;
    hooks.beforeShutdown = [release] { WaitForSingleObject(release, 30000); };
    SetDiagSinkTestHooks(hooks);

    StartDiagSink(u"Pelmora", u"VUZODIZ");
    std::weak_ptr<CLogInterface> stuck = sink();
    ASSERT_FALSE(stuck.expired());
    StopDiagSink();
    EXPECT_NE(debugText().find("StopDiagSink: the sink thread did not end in time; left to end on "
                               "its own, exit code 0xBAADBAAD"),
              std::string::npos)
        << debugText();

    /* A new sink starts while the old thread is stuck; the old one, once free, leaves it be. */
    SetDiagSinkTestHooks({});
    StartDiagSink(u"Pelmora", u"VUZODIZ");
    const auto fresh = sink();
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, stuck.lock());
    SetEvent(release);
    EXPECT_TRUE(waitFor([&] { return stuck.expired(); }));
    EXPECT_EQ(sink(), fresh);
    CloseHandle(release);
}

} // namespace
