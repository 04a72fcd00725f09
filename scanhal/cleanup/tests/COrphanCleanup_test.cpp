/*
 * The clean-up of orphaned installations in a world of its own, with stand-in executables
 * that record their starts: which arrivals clean up, what becomes of unreferenced HAL
 * executables and TWAIN data sources, that the running image is left alone, and that only
 * what is proved orphaned goes.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/winerror.h"
#include "platform/registry/unique_hkey.h"
#include "platform/registry/winreg.h"
#include "platform/service/unique_sc_handle.h"
#include "platform/text/ascii_case.h"
#include "platform/text/utf.h"
#include "platform/world/shell_folders.h"
#include "platform/world/world.h"

#include "foundation/util/MakerFolders.h"

#include "scanhal/cleanup/COrphanCleanup.h"
#include "tests/support/temp_world.h"

namespace {

namespace fs = std::filesystem;

// The trailing backslash lets the tests append device key names such as "0000" directly.
const std::u16string kClassKey
    = u"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\";
// Our scanner in lower case with instance SIM&1. The second scanner has the same vid and pid in
// upper case with instance SIM&2. The other model differs only in its pid.
const std::u16string kOurScanner
    = u"\\\\?\\usb#vid_f1a5&pid_0d5e#SIM&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
const std::u16string kSecondScanner
    = u"\\\\?\\USB#VID_F1A5&PID_0D5E#SIM&2#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
const std::u16string kOtherModel
    = u"\\\\?\\usb#vid_f1a5&pid_0d5f#SIM&3#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
// DBT_DEVICEARRIVAL. The removal case below uses 0x8004, DBT_DEVICEREMOVECOMPLETE.
constexpr DWORD kArrival = 0x8000;

void setString(HKEY root, const std::u16string &key, const WCHAR *name, const std::u16string &value)
{
    HKEY opened = nullptr;
    // Creates the key path if it is missing, so a test can write into a device key or AppID
    // sub-key that does not yet exist.
    ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened,
                              nullptr),
              ERROR_SUCCESS);
    const platform::UniqueHkey owner(opened);
    // The stored size counts the terminating NUL, (size + 1) * 2 bytes. A 400-character value is
    // thus 802 bytes, beyond the 520 that the clean-up reads.
    ASSERT_EQ(RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
}

bool keyExists(HKEY root, const std::u16string &key)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    RegCloseKey(opened);
    return true;
}

bool serviceExists(const std::u16string &name)
{
    const platform::UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    // OpenServiceW gives null when the service does not exist. The temporary handle is closed as
    // soon as the test is made.
    return platform::UniqueScHandle(OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_CONFIG))
               .get()
        != nullptr;
}

class OrphanCleanupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // halFolder_ ends with a separator: installExecutable appends names to it directly, and
        // the expected working folder later drops its last character.
        ASSERT_TRUE(GetProgramFilesX86Folder(u"PQMT", halFolder_));
        WCHAR windows[MAX_PATH];
        ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
        // The TWAIN folders are written with '/' and a trailing '/', so file names are appended
        // directly.
        twain32_ = std::u16string(windows) + u"/twain_32/PQMT/";
        twain64_ = std::u16string(windows) + u"/twain_64/PQMT/";
        for (const std::u16string *folder : {&halFolder_, &twain32_, &twain64_})
            fs::create_directories(path(*folder));
        /* The running service's own device key. */
        setString(HKEY_LOCAL_MACHINE, kClassKey + u"0000", u"SymbolicName", kOurScanner);
    }

    static fs::path path(const std::u16string &text) { return platform::toUtf8(text); }

    /* A stand-in executable of that name in the HAL folder; answers its full path. */
    std::u16string installExecutable(const std::u16string &name)
    {
        const std::u16string full = halFolder_ + name;
        // Each copy of the recorder writes its starts to "<its path>.switches", which startsOf
        // reads back.
        fs::copy_file(scanstack::test::binDir().parent_path() / "scanstack_switch_recorder",
                      path(full));
        return full;
    }

    // Creates the file, or rewrites it, with one byte, so a file a previous case deleted is back.
    void touch(const std::u16string &file) { std::ofstream(path(file)) << "x"; }

    static void createService(const std::u16string &name)
    {
        const platform::UniqueScHandle manager(
            OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        const platform::UniqueScHandle service(
            CreateServiceW(manager.get(), name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                           SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                           u"\"x\"", nullptr, nullptr, nullptr, nullptr, nullptr));
        ASSERT_TRUE(service);
    }

    /* The starts the stand-in recorded: the folder, then the arguments, per start. */
    static std::vector<std::string> startsOf(const std::u16string &executable)
    {
        std::ifstream in(path(executable + u".switches"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Each arrival builds a fresh COrphanCleanup, which keeps no state between calls. The symbolic
    // name is always our scanner, so only the event and the device name vary. Logged texts are
    // collected in errors_ as UTF-8.
    void arrive(const std::u16string &module, const std::u16string &device = kOurScanner,
                DWORD event = kArrival)
    {
        COrphanCleanup cleanup(module, [this](const std::u16string &text) {
            errors_.push_back(platform::toUtf8(text));
        });
        cleanup.OnDeviceEvent(event, device, kOurScanner);
    }

    std::u16string halFolder_, twain32_, twain64_;
    std::vector<std::string> errors_;
};

/* Device keys name PQMTHQ_0001_2.exe only: 0005_2 shares digit 2 with it and loses its
 * service and AppID file key without being run; 0006_3 is run to unregister itself; both
 * files go, 0001_2 stays. */
TEST_F(OrphanCleanupTest, UnreferencedExecutablesByTheirInstanceDigit)
{
    // Only 0001_2 is named. 0005_2 shares its instance digit 2, and 0006_3 is the only executable
    // of digit 3.
    const std::u16string named = installExecutable(u"PQMTHQ_0001_2.exe");
    const std::u16string sharing = installExecutable(u"PQMTHQ_0005_2.exe");
    const std::u16string alone = installExecutable(u"PQMTHQ_0006_3.exe");
    // HAL_PATH goes into key 0000, next to the SymbolicName that SetUp wrote.
    setString(HKEY_LOCAL_MACHINE, kClassKey + u"0000", u"HAL_PATH", named);
    // Both orphans get a service and an AppID key with a sub-key, so the removal must take the
    // AppID key together with its children.
    for (const WCHAR *service : {u"PQMTHQ_0005_2", u"PQMTHQ_0006_3"}) {
        createService(service);
        setString(HKEY_CLASSES_ROOT, u"AppID\\" + std::u16string(service) + u".exe\\Sub", u"AppID",
                  u"{x}");
    }

    // The running image here is the named executable itself.
    arrive(named);

    EXPECT_TRUE(fs::exists(path(named)));
    EXPECT_TRUE(startsOf(named).empty());
    EXPECT_FALSE(fs::exists(path(sharing)));
    // The digit-sharing orphan is never started; its service and AppID key are removed directly.
    EXPECT_TRUE(startsOf(sharing).empty());
    EXPECT_FALSE(serviceExists(u"PQMTHQ_0005_2"));
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, u"AppID\\PQMTHQ_0005_2.exe"));
    EXPECT_FALSE(fs::exists(path(alone)));
    // The recorded working folder is halFolder_ without its trailing separator.
    const std::string folder = platform::toUtf8(halFolder_.substr(0, halFolder_.size() - 1));
    // One start only: the working folder, a tab, then the single argument after the executable's
    // own path.
    EXPECT_EQ(startsOf(alone), std::vector<std::string> {folder + "\t-UnregServer"});
    EXPECT_TRUE(serviceExists(u"PQMTHQ_0006_3"));
    EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, u"AppID\\PQMTHQ_0006_3.exe"));
    EXPECT_TRUE(errors_.empty());
}

// No service PQMTHQ_0005_2 exists here, so removing it fails and is logged, yet the file is still
// deleted. The absent AppID key adds no log line.
TEST_F(OrphanCleanupTest, AServiceThatCannotBeOpenedIsLogged)
{
    const std::u16string named = installExecutable(u"PQMTHQ_0001_2.exe");
    const std::u16string sharing = installExecutable(u"PQMTHQ_0005_2.exe");
    /* The key names it in another case: still referenced. */
    std::u16string upper = named;
    for (char16_t &c : upper)
        c = platform::asciiUpper(c);
    // Key 0002 names the running image in upper case. Because ComparablePath lowers ASCII, the
    // image still counts as named, and 0005_2 shares its digit.
    setString(HKEY_LOCAL_MACHINE, kClassKey + u"0002", u"HAL_PATH", upper);
    arrive(named);
    EXPECT_FALSE(fs::exists(path(sharing)));
    EXPECT_EQ(errors_, std::vector<std::string> {"DeviceEvent: Cannot open service PQMTHQ_0005_2"});
}

/* The running image is never unregistered or deleted, even when no key names it in the
 * form its path has, and neither is another file of its service name. */
TEST_F(OrphanCleanupTest, TheRunningImageStays)
{
    const std::u16string running = installExecutable(u"PQMTHQ_0003_7.exe");
    // A second file whose service name, per the test's own comment, is the running image's. It
    // must be neither run nor deleted.
    const std::u16string sameService = installExecutable(u"PQMTHQ_0003_7.old.exe");
    // A drive path to the running image, written in a form that differs from the form its path
    // takes in the test world.
    setString(HKEY_LOCAL_MACHINE, kClassKey + u"0003", u"HAL_PATH",
              u"C:\\Program Files (x86)\\Pelmora\\PQMT\\PQMTHQ_0003_7.exe");
    arrive(running);
    EXPECT_TRUE(fs::exists(path(running)));
    EXPECT_TRUE(startsOf(running).empty());
    EXPECT_TRUE(fs::exists(path(sameService)));
    EXPECT_TRUE(startsOf(sameService).empty());
}

TEST_F(OrphanCleanupTest, DataSourcesNoKeyNamesGoWithTheirLibraries)
{
    const std::u16string module = installExecutable(u"PQMTHQ_0001_2.exe");
    setString(HKEY_LOCAL_MACHINE, kClassKey + u"0000", u"HAL_PATH", module);
    // PQMT2.ds is named in the 32-bit folder by TWAIN_DS_PATH in key 0000, and in the 64-bit
    // folder by TWAIN_64_PATH in key 0001.
    setString(HKEY_LOCAL_MACHINE, kClassKey + u"0000", u"TWAIN_DS_PATH", twain32_ + u"PQMT2.ds");
    setString(HKEY_LOCAL_MACHINE, kClassKey + u"0001", u"TWAIN_64_PATH", twain64_ + u"PQMT2.ds");
    for (const std::u16string &folder : {twain32_, twain64_}) {
        // pqmt3.DS checks case-blind matching of the model's data sources. Other.ds does not match
        // the model and must be left alone.
        for (const WCHAR *file : {u"PQMT1.ds", u"PQMT1.dll", u"PQMT2.ds", u"PQMT2.dll", u"pqmt3.DS",
                                  u"pqmt3.dll", u"Other.ds"})
            touch(folder + file);
    }
    arrive(module);
    for (const std::u16string &folder : {twain32_, twain64_}) {
        SCOPED_TRACE(platform::toUtf8(folder));
        // Each unnamed data source takes its .dll of the same base name with it, whatever the case
        // of the name.
        for (const WCHAR *gone : {u"PQMT1.ds", u"PQMT1.dll", u"pqmt3.DS", u"pqmt3.dll"})
            EXPECT_FALSE(fs::exists(path(folder + gone))) << platform::toUtf8(gone);
        for (const WCHAR *kept : {u"PQMT2.ds", u"PQMT2.dll", u"Other.ds"})
            EXPECT_TRUE(fs::exists(path(folder + kept))) << platform::toUtf8(kept);
    }
}

/* Which device events clean up, seen by an orphaned data source. */
TEST_F(OrphanCleanupTest, OnlyArrivalsOfThisModelCleanUp)
{
    // The module is not installed: the decision on the event rests on its path alone.
    const std::u16string module = halFolder_ + u"PQMTHQ_0001_2.exe";
    const std::u16string source = twain32_ + u"PQMT1.ds";
    struct Case {
        const char *what;
        DWORD event;
        std::u16string device;
        const WCHAR *imagingDeviceId; /* nullptr: no model key */
        bool cleans;
    };
    // The root-device cases follow IsOwnRootDevice: "ROOT#IMAGE#0000" contains "ROOT\IMAGE",
    // "root#image#0001" does not under the case-sensitive search, an empty id is found in every
    // name, and with no model key the answer is false.
    const Case cases[] = {
        {"our scanner", kArrival, kOurScanner, nullptr, true},
        {"a second scanner of the model", kArrival, kSecondScanner, nullptr, true},
        {"another model", kArrival, kOtherModel, nullptr, false},
        {"removal", 0x8004, kOurScanner, nullptr, false},
        {"a name without ids", kArrival, u"\\\\?\\hid#x#1", nullptr, false},
        {"our root device", kArrival, u"ROOT#IMAGE#0000", u"ROOT\\IMAGE", true},
        {"another root device", kArrival, u"root#image#0001", u"ROOT\\IMAGE", false},
        {"an empty id is in every name", kArrival, u"ROOT#OTHER", u"", true},
        {"no model key", kArrival, u"ROOT#IMAGE#0000", nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without a model key and sets one only when it gives an ImagingDeviceID.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Software\\Pelmora\\PQMT");
        if (c.imagingDeviceId)
            setString(HKEY_LOCAL_MACHINE, u"Software\\Pelmora\\PQMT", u"ImagingDeviceID",
                      c.imagingDeviceId);
        // The source is recreated each time, since a cleaning case deleted it.
        touch(source);
        arrive(module, c.device, c.event);
        EXPECT_EQ(!fs::exists(path(source)), c.cleans);
    }
    /* Without the module path nothing is cleaned. */
    touch(source);
    arrive(u"");
    EXPECT_TRUE(fs::exists(path(source)));
}

/* Each case: the running image 0003_7 (named by no key), an orphan candidate 0009_7 of its
 * instance digit, another 0004_2 of a digit no one uses, and a data source; the keys as the
 * case sets them. */
TEST_F(OrphanCleanupTest, OnlyWhatIsProvedOrphanedGoes)
{
    struct Case {
        const char *what;
        std::function<void(const std::u16string &candidate)> keys;
        bool candidateStays;
        bool otherStays; /* 0004_2 and the data source */
        bool stopped; /* by a look-up that failed, and logged */
    };
    // The candidate is named through HAL_PATH in key 0001, apart from key 0000, which holds only
    // the SymbolicName.
    const auto nameCandidate = [](const std::u16string &form) {
        setString(HKEY_LOCAL_MACHINE, kClassKey + u"0001", u"HAL_PATH", form);
    };
    const Case cases[] = {
        {"no image class key",
         [](const std::u16string &) {
             // Deleting the class key makes every look-up Unknown, so the clean-up stops before
             // touching any file.
             RegDeleteTreeW(HKEY_LOCAL_MACHINE, kClassKey.substr(0, kClassKey.size() - 1).c_str());
         },
         true, true, true},
        {"a device key value that cannot be read",
         [](const std::u16string &) {
             // 802 bytes exceed the 520-byte read, so the query fails with ERROR_MORE_DATA and the
             // look-up answers Unknown.
             setString(HKEY_LOCAL_MACHINE, kClassKey + u"0002", u"HAL_PATH",
                       std::u16string(400, u'x'));
         },
         true, true, true},
        /* The running image holds digit 7: 0009_7 loses service and AppID key, not its class. */
        {"the running image's digit", [](const std::u16string &) {}, false, false, false},
        {"named with backslashes",
         [&](const std::u16string &candidate) {
             // The same path with every '/' made '\', which must still compare equal.
             std::u16string form = candidate;
             std::replace(form.begin(), form.end(), u'/', u'\\');
             nameCandidate(form);
         },
         true, false, false},
        {"named by its drive path",
         [&](const std::u16string &candidate) {
             // The candidate's path relative to the world root, given as a path on drive C:.
             // ComparablePath maps the drive letter to that root.
             std::u16string form = platform::toUtf16(
                 path(candidate).lexically_relative(platform::world::root()).string());
             std::replace(form.begin(), form.end(), u'/', u'\\');
             nameCandidate(u"C:\\" + form);
         },
         true, false, false},
        {"named with repeated separators and a parent step",
         [&](const std::u16string &) {
             // A ".." back into the PQMT folder, with doubled separators. The path resolves to the
             // candidate only after normalisation.
             nameCandidate(halFolder_ + u"..//PQMT//PQMTHQ_0009_7.exe");
         },
         true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The files are installed anew for each case, since earlier cases and the tidy-up at the
        // end of each case remove them.
        const std::u16string running = installExecutable(u"PQMTHQ_0003_7.exe");
        const std::u16string candidate = installExecutable(u"PQMTHQ_0009_7.exe");
        const std::u16string other = installExecutable(u"PQMTHQ_0004_2.exe");
        const std::u16string source = twain32_ + u"PQMT1.ds";
        touch(source);
        // The candidate's AppID key survives exactly when the candidate does, as the expectation
        // on it checks.
        setString(HKEY_CLASSES_ROOT, u"AppID\\PQMTHQ_0009_7.exe", u"AppID", u"{x}");
        c.keys(candidate);
        // Each case must see only its own log lines; the stop message is looked for below.
        errors_.clear();

        arrive(running);

        EXPECT_TRUE(fs::exists(path(running)));
        EXPECT_TRUE(startsOf(running).empty());
        EXPECT_EQ(fs::exists(path(candidate)), c.candidateStays);
        // The candidate is never run in any case: in its digit, the running image holds the class.
        EXPECT_TRUE(startsOf(candidate).empty()) << "its digit's class is the running one's";
        EXPECT_EQ(keyExists(HKEY_CLASSES_ROOT, u"AppID\\PQMTHQ_0009_7.exe"), c.candidateStays);
        EXPECT_EQ(fs::exists(path(other)), c.otherStays);
        EXPECT_EQ(startsOf(other).empty(), c.otherStays);
        EXPECT_EQ(fs::exists(path(source)), c.otherStays);
        // A failed look-up is recognised by its log text containing "clean-up stopped".
        const bool stopped = std::any_of(errors_.begin(), errors_.end(), [](const auto &text) {
            return text.find("clean-up stopped") != std::string::npos;
        });
        EXPECT_EQ(stopped, c.stopped);

        for (const std::u16string &file : {running, candidate, other, source}) {
            std::error_code error;
            fs::remove(path(file), error);
            fs::remove(path(file + u".switches"), error);
        }
        // The class key is rebuilt with only the SymbolicName from SetUp, dropping any value that
        // the case wrote.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kClassKey.substr(0, kClassKey.size() - 1).c_str());
        setString(HKEY_LOCAL_MACHINE, kClassKey + u"0000", u"SymbolicName", kOurScanner);
        RegDeleteTreeW(HKEY_CLASSES_ROOT, u"AppID\\PQMTHQ_0009_7.exe");
    }
}

} // namespace
