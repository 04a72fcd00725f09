/*
 * The page manager in a host without Qt, over a scripted HAL served as an in-process class
 * of this process: names, page creation and its failures, the shared HAL object and its
 * teardown, destroy-all mode, Apply on both pages.
 */
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include "platform/com/objbase.h"
#include "platform/oleaut/guid.h"
#include "platform/registry/winreg.h"
#include "platform/text/utf.h"
#include "platform/window/windowapi.h"
#include "platform/world/world.h"

#include "interfaces/hal/ZBRHALCodes.h"

#include "foundation/qtui/MessageBox.h"
#include "foundation/util/MakerFolders.h"

#include "scanpanel/i18n/PanelCatalogues.h"
#include "scanpanel/module/KPScannerQTModule.h"
#include "scanpanel/propsheet/CHWPropPageHost.h"
#include "tests/support/ScriptedHAL.h"
#include "tests/support/scoped_variable.h"

using scanstack::test::ScriptedAnswer;
using scanstack::test::ScriptedHAL;

namespace {

constexpr CLSID kScriptedClass = platform::guidFromText("3E0C7A51-2B9D-4C61-8F0A-6D5E21B4C903");
constexpr const WCHAR *kScriptedClassText = u"{3E0C7A51-2B9D-4C61-8F0A-6D5E21B4C903}";
// This is written into the device key and expected back inside the open request's XML.
constexpr const WCHAR *kHalClsid = u"{6F1D2C3B-0A9E-4B7C-8D6E-5F4A3B2C1D0E}";

/* Hands out the one scripted HAL and counts the creations. */
class ScriptedHALFactory : public platform::ComObject<IClassFactory>
{
public:
    explicit ScriptedHALFactory(ScriptedHAL *hal) : hal_(hal) { }

    // It ignores the outer object and hands out the one scripted HAL for whatever interface is
    // asked. The count of calls lets a test see that the class was made once for two pages.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *, REFIID riid, void **ppv) override
    {
        ++creations;
        return hal_->QueryInterface(riid, ppv);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

    int creations = 0;

private:
    // This reference is the factory's, which is why referencesOf expects 2 together with the
    // test's own.
    platform::ComPtr<ScriptedHAL> hal_;
};

/* The device key that names the test's HAL class. */
void installDeviceKey()
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                              u"SYSTEM\\CurrentControlSet\\Control\\Class\\"
                              u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000",
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Sizes are in bytes and count the terminating null at two bytes per UTF-16 unit, so an 8-unit
    // name is written as 18 bytes.
    for (auto [name, value] : {std::pair {u"HAL_CLSID", kHalClsid},
                               {u"FriendlyName", u"Orbit #2"},
                               {u"HAL_MODEL", u"PQMT"}})
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value),
                       static_cast<DWORD>((std::u16string_view(value).size() + 1) * 2));
    RegCloseKey(key);
}

/* The firmware updater's NotAsking of the device "Orbit #2"; nullopt when never written. */
std::optional<DWORD> notAsking()
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    // Only a DWORD is read; a missing key, a missing value or another type gives nullopt.
    if (RegGetValueW(HKEY_CURRENT_USER, u"Software\\Pelmora\\FWUpdater\\Orbit", u"NotAsking",
                     RRF_RT_REG_DWORD, nullptr, &value, &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

/* The model folder's HWProps.ini, the folder made as the installer makes it. */
std::filesystem::path hwProps()
{
    std::u16string folder;
    // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(GetProgramFilesX86Folder(u"PQMT", folder));
    std::filesystem::create_directories(platform::toUtf8(folder));
    return std::filesystem::path(platform::toUtf8(folder)) / "HWProps.ini";
}

// Takes and drops one reference, so Release's return is the count held before the call.
ULONG referencesOf(IUnknown *object)
{
    object->AddRef();
    return object->Release();
}

/* A sheet with its tab control and two empty pages, as a properties window hands them. */
struct Sheet {
    // Both pages sit inside the tab control's rectangle, 4 to the right and 23 below its corner,
    // which is the offset fitSheetToPage counts.
    Sheet()
    {
        sheet = CreateWindowExW(0, WC_DIALOGW, u"", WS_POPUP | WS_VISIBLE, 100, 100, 360, 320,
                                nullptr, nullptr, nullptr, nullptr);
        CreateWindowExW(0, WC_TABCONTROLW, nullptr, WS_CHILD | WS_VISIBLE, 7, 7, 346, 260, sheet,
                        nullptr, nullptr, nullptr);
        for (HWND &page : pages)
            page = CreateWindowExW(0, WC_DIALOGW, nullptr, WS_CHILD | WS_VISIBLE, 11, 30, 338, 233,
                                   sheet, nullptr, nullptr, nullptr);
    }
    ~Sheet() { DestroyWindow(sheet); }
    // Read back to check the title that the device page gives the sheet from the device key's
    // name.
    std::u16string title() const
    {
        WCHAR text[256] {};
        GetWindowTextW(sheet, text, 256);
        return text;
    }

    HWND sheet;
    HWND pages[2] {};
};

class CHWPropPageHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test starts in a process without a Qt application, so each later check that none is
        // left shows the manager removed what it made.
        ASSERT_EQ(QCoreApplication::instance(), nullptr);
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        hal_.Attach(new ScriptedHAL);
        factory_.Attach(new ScriptedHALFactory(hal_));
        ASSERT_EQ(CoRegisterClassObject(kScriptedClass, factory_, CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie_),
                  S_OK);
        // The catalogues' locale is fixed, so the English names and message texts below are what
        // the pages produce.
        scanpanel::PanelCatalogues::instance().setLocaleNameProvider([] { return "en_US"; });
        // Message boxes are recorded and answered OK instead of shown, so a page's error text is
        // read from boxes_.
        foundation::qtui::setMessageBoxHook(
            [this](QWidget *, const foundation::qtui::MessageBoxRequest &request) {
                boxes_.push_back(request.text);
                return QMessageBox::Ok;
            });
    }
    void TearDown() override
    {
        foundation::qtui::setMessageBoxHook({});
        scanpanel::PanelCatalogues::instance().setLocaleNameProvider({});
        CoRevokeClassObject(cookie_);
        CoUninitialize();
    }

    int create(CHWPropPageHost &host, int index, const WCHAR *serverClass = kScriptedClassText)
    {
        // Index 1 gets the second page window and every other index the first, so refused indexes
        // still pass a real window. userData is the fixture, which onChanged casts back.
        return host.CreateHWPropPage(index, nullptr, sheet_.pages[index == 1 ? 1 : 0], this,
                                     serverClass, kHalClsid, &CHWPropPageHostTest::onChanged);
    }
    static void onChanged(void *userData, int changed)
    {
        static_cast<CHWPropPageHostTest *>(userData)->changes_.push_back(changed);
    }

    /* The driver page makes its preset folder in the user's data folder: the world's. */
    const std::filesystem::path dataHome_ = platform::world::root() / "data";
    // Declared after dataHome_, so the path exists before the variable is set from it.
    platform::test::ScopedVariable data_ {"XDG_DATA_HOME", dataHome_.c_str()};
    platform::ComPtr<ScriptedHAL> hal_;
    platform::ComPtr<ScriptedHALFactory> factory_;
    DWORD cookie_ = 0;
    Sheet sheet_;
    std::vector<QString> boxes_;
    std::vector<int> changes_;
};

TEST_F(CHWPropPageHostTest, NamesLeaveNoApplicationBehind)
{
    const struct {
        const char *locale;
        int index;
        int result;
        const char16_t *name; /* nullptr: left untouched */
    } cases[] = {
        {"en_US", 0, 1, u"Device settings"},
        {"en_US", 1, 1, u"Driver settings"},
        {"en_US", 2, 1, u"Application settings"},
        {"en_US", 3, 0, nullptr},
        {"en_US", -1, 0, nullptr},
        {"de_DE", 0, 1, u"Geräteeinstellungen"},
        {"de_DE", 2, 1, u"Anwendungseinstellungen"},
    };
    // One manager serves all the cases, so each request must also leave nothing behind for the
    // next one.
    CHWPropPageHost host;
    EXPECT_EQ(host.GetHWPPCount(), 2);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.index));
        scanpanel::PanelCatalogues::instance().setLocaleNameProvider(
            [&c] { return QString(c.locale); });
        // This marker pointer is never freed; it shows that a refused request leaves *name as it
        // was.
        BSTR name = reinterpret_cast<BSTR>(0x1);
        EXPECT_EQ(host.GetHWPPName(c.index, &name), c.result);
        if (c.name) {
            EXPECT_EQ(std::u16string(name, SysStringLen(name)), c.name);
            SysFreeString(name);
        } else {
            EXPECT_EQ(name, reinterpret_cast<BSTR>(0x1));
        }
        EXPECT_EQ(QCoreApplication::instance(), nullptr);
        EXPECT_FALSE(scanpanel::PanelCatalogues::instance().loaded());
    }
}

TEST_F(CHWPropPageHostTest, NameAskedWhilePagesLiveKeepsTheirApplication)
{
    CHWPropPageHost host;
    // The page made the application, and a name request while the page lives must neither replace
    // nor remove it.
    ASSERT_EQ(create(host, 0), 1);
    QCoreApplication *application = QCoreApplication::instance();
    ASSERT_NE(application, nullptr);
    BSTR name = nullptr;
    EXPECT_EQ(host.GetHWPPName(1, &name), 1);
    SysFreeString(name);
    EXPECT_EQ(QCoreApplication::instance(), application);
    EXPECT_TRUE(scanpanel::PanelCatalogues::instance().loaded());
    // grab renders the page's widget, so the page still works on the kept application before it
    // goes.
    host.pages()[0]->grab();
    host.DestroyHWPropPage(0);
    // Destroying the last page removes the application the manager made for it.
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST_F(CHWPropPageHostTest, PageOutsideTheCountCreatesNothing)
{
    CHWPropPageHost host;
    // 2 equals the page count and -1 is below 0; both are refused before the HAL class is created
    // or an application is made.
    EXPECT_EQ(create(host, 2), 0);
    EXPECT_EQ(create(host, -1), 0);
    EXPECT_EQ(factory_->creations, 0);
    EXPECT_TRUE(host.pages().isEmpty());
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST_F(CHWPropPageHostTest, ServerClassThatCannotBeCreatedGivesAPageWithoutDevice)
{
    // A text that is no class identifier, an unregistered class and a null text each still build a
    // page, only without the HAL.
    for (const WCHAR *serverClass : {u"not a class", u"{0BADC1A5-0000-4000-8000-000000000000}",
                                     static_cast<const WCHAR *>(nullptr)}) {
        SCOPED_TRACE(platform::toUtf8(serverClass));
        CHWPropPageHost host;
        ASSERT_EQ(create(host, 0, serverClass), 1);
        EXPECT_EQ(host.halObject(), nullptr);
        EXPECT_EQ(host.pages().size(), 1);
        EXPECT_NE(QCoreApplication::instance(), nullptr);
        boxes_.clear();
        // The button is found by its object name; pressing it without a device shows only the
        // connection error box.
        host.pages()[0]->findChild<QPushButton *>("m_btnScnrCfgTimeoutSet")->click();
        EXPECT_EQ(boxes_, std::vector<QString> {"No connection with device"});
        host.DestroyHWPropPage(0);
        EXPECT_TRUE(host.pages().isEmpty());
        EXPECT_EQ(QCoreApplication::instance(), nullptr);
    }
}

TEST_F(CHWPropPageHostTest, RefusedOpenFailsThePageAndReleasesTheObject)
{
    // Two HAL codes and a plain COM failure; each of them fails the page.
    for (HRESULT refusal : {ZBRHAL_RC_BUSY, ZBRHAL_RC_LLD_FAILED, HRESULT {E_FAIL}}) {
        SCOPED_TRACE(refusal);
        hal_->clearCalls();
        hal_->answerOnce(ZBRHAL_CC_OPEN, ScriptedAnswer {refusal, std::nullopt, std::nullopt});
        CHWPropPageHost host;
        EXPECT_EQ(create(host, 0), 0);
        EXPECT_EQ(host.halObject(), nullptr);
        EXPECT_TRUE(host.pages().isEmpty());
        EXPECT_EQ(referencesOf(static_cast<ScriptedHAL *>(hal_)), 2u)
            << "only the test and the factory hold it";
        // The open is the only call made on a refused object, and its XML holds the HAL class text
        // between tags, with CR LF and a tab.
        ASSERT_EQ(hal_->calls().size(), 1u);
        EXPECT_EQ(hal_->calls()[0].code, ZBRHAL_CC_OPEN);
        EXPECT_EQ(hal_->calls()[0].xmlIn,
                  u"<HAL_CLSID>\r\n\t{6F1D2C3B-0A9E-4B7C-8D6E-5F4A3B2C1D0E}\r\n</HAL_CLSID>");
        EXPECT_EQ(QCoreApplication::instance(), nullptr);
    }
}

TEST_F(CHWPropPageHostTest, PagesShareOneHALClosedWithTheLast)
{
    installDeviceKey();
    CHWPropPageHost host;
    ASSERT_EQ(create(host, 0), 1);
    ASSERT_EQ(create(host, 1), 1);
    // Two pages, one creation and one open: the second page reuses the first page's object.
    EXPECT_EQ(factory_->creations, 1);
    EXPECT_EQ(host.halObject(), static_cast<IZBRHAL *>(static_cast<ScriptedHAL *>(hal_)));
    const std::vector<LONG> codes = hal_->controlCodes();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), ZBRHAL_CC_OPEN);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), ZBRHAL_CC_OPEN), 1);
    EXPECT_EQ(sheet_.title(), u"Orbit #2 Properties");

    hal_->clearCalls();
    // Destroying page 1 makes no HAL call while page 0 lives, and the application stays.
    host.DestroyHWPropPage(1);
    EXPECT_EQ(host.pages().size(), 1);
    EXPECT_EQ(host.pages()[0]->GetPageIndex(), 0);
    EXPECT_TRUE(hal_->calls().empty()) << "the HAL stays open for page 0";
    EXPECT_NE(QCoreApplication::instance(), nullptr);

    // Destroying a page that is already gone changes nothing.
    host.DestroyHWPropPage(1);
    EXPECT_EQ(host.pages().size(), 1) << "page 1 is gone already";
    host.DestroyHWPropPage(0);
    EXPECT_TRUE(host.pages().isEmpty());
    // Closing with the last page is an unlock and then control code 15, the latter with no input
    // XML.
    const std::vector<std::string> closing {"Unlock", "Control 15"};
    ASSERT_EQ(hal_->trace(), closing);
    EXPECT_EQ(hal_->calls()[1].xmlIn, std::nullopt);
    EXPECT_EQ(host.halObject(), nullptr);
    // Back to 2 references, so the manager's counted one has been released.
    EXPECT_EQ(referencesOf(static_cast<ScriptedHAL *>(hal_)), 2u);
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST_F(CHWPropPageHostTest, OldShellDestroysEveryPageAtOnce)
{
    const struct {
        scanpanel::HostFacts facts;
        bool destroyAll;
    } cases[] = {
        {{5, u"C:\\WINDOWS\\Explorer.EXE"}, true},
        {{6, u"C:\\WINDOWS\\explorer.exe"}, false},
        {{5, u"C:\\WINDOWS\\system32\\rundll32.exe"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(platform::toUtf8(c.facts.hostPath));
        CHWPropPageHost host([&c] { return c.facts; });
        ASSERT_EQ(create(host, 0), 1);
        ASSERT_EQ(create(host, 1), 1);
        hal_->clearCalls();
        host.DestroyHWPropPage(1);
        EXPECT_EQ(host.pages().isEmpty(), c.destroyAll);
        // In destroy-all mode the HAL closes with the first destroy, so calls appear; otherwise
        // there are none.
        EXPECT_EQ(hal_->calls().empty(), !c.destroyAll);
        host.DestroyHWPropPage(0);
        EXPECT_TRUE(host.pages().isEmpty());
        EXPECT_EQ(host.halObject(), nullptr);
        EXPECT_EQ(QCoreApplication::instance(), nullptr);
    }
}

TEST_F(CHWPropPageHostTest, ApplyWritesTheFirmwareQuestionOfAChangedDevicePage)
{
    installDeviceKey();
    CHWPropPageHost host;
    ASSERT_EQ(create(host, 0), 1);
    auto *box = host.pages()[0]->findChild<QCheckBox *>("m_chkFW");
    ASSERT_NE(box, nullptr);
    // Both values are taken from the starting state, so the box is toggled away and then back, and
    // each value is applied once.
    for (bool ticked : {!box->isChecked(), box->isChecked()}) {
        SCOPED_TRACE(ticked);
        box->setChecked(ticked);
        ASSERT_FALSE(changes_.empty());
        // A change reports 1 through the callback, with the fixture as userData.
        EXPECT_EQ(changes_.back(), 1) << "the sheet hears of the change";
        const std::optional<DWORD> before = notAsking();
        // The manager holds no page 1, so applying it writes nothing and still answers 1.
        EXPECT_EQ(host.ApplyChanges(1), 1);
        EXPECT_EQ(notAsking(), before) << "no page 1 to apply";
        EXPECT_EQ(host.ApplyChanges(0), 1);
        // A ticked box writes NotAsking 0 and a cleared one 2.
        EXPECT_EQ(notAsking(), ticked ? 0u : 2u);
    }
    host.DestroyHWPropPage(0);
}

TEST_F(CHWPropPageHostTest, ApplyWritesTheSettingsOfAChangedDriverPage)
{
    installDeviceKey();
    // Only the folder is made here; the settings file must not exist until Apply.
    const std::filesystem::path file = hwProps();
    CHWPropPageHost host;
    ASSERT_EQ(create(host, 1), 1);
    EXPECT_TRUE(std::filesystem::is_directory(dataHome_ / "Pelmora" / "TWAIN" / "PQMT"));
    // The driver page is the only page, so it sits at position 0 in pages() even though its index
    // is 1.
    auto *box = host.pages()[0]->findChild<QCheckBox *>("m_chkDriversTWAINAutoXfer");
    ASSERT_NE(box, nullptr);
    const bool ticked = !box->isChecked();
    box->setChecked(ticked);
    EXPECT_EQ(host.ApplyChanges(0), 1) << "no page 0";
    EXPECT_FALSE(std::filesystem::exists(file));

    EXPECT_EQ(host.ApplyChanges(1), 1);
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 2u);
    // The file is UTF-16 little-endian with the FF FE byte-order mark, which is skipped before the
    // rest is read as char16_t.
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    std::u16string text(reinterpret_cast<const char16_t *>(bytes.data() + 2),
                        (bytes.size() - 2) / 2);
    EXPECT_NE(text.find(u"[TWAIN]"), std::u16string::npos);
    // The key's value follows the box: 1 when ticked, 0 when cleared.
    EXPECT_NE(text.find(ticked ? u"TWAIN_AutoXfer=1" : u"TWAIN_AutoXfer=0"), std::u16string::npos)
        << platform::toUtf8(text);
    host.DestroyHWPropPage(1);
}

} // namespace
