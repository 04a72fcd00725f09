/*
 * The module tests' fixture: a plug-in module bound to a scripted HAL, the message boxes it
 * shows (answered OK), and the HAL documents the page reads.
 */
#pragma once

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/oleaut/comptr.h"

#include "interfaces/hal/ZBRHALCodes.h"

#include "foundation/qtui/MessageBox.h"

#include "scanpanel/module/KPScannerQTModule.h"
#include "tests/support/ScriptedHAL.h"
#include "tests/support/screenshots.h"

/* Readable texts in the tests' failure messages. */
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace paneltest {

using Elements = std::vector<std::pair<std::u16string, std::u16string>>;

/* <ZBRScanner> with the elements in their order. */
inline std::u16string infoDocument(const Elements &elements)
{
    std::u16string xml = u"<ZBRScanner>";
    for (const auto &[name, value] : elements)
        xml += u"<" + name + u">" + value + u"</" + name + u">";
    return xml + u"</ZBRScanner>";
}

/* A supported or current settings document with the two time-out values; attributes are
 * given as written (Minimum="0" Maximum="4320"), a null one leaves the time-out out. */
inline std::u16string settingsDocument(const char16_t *sleepAttributes, const char16_t *sleep,
                                       const char16_t *offAttributes, const char16_t *off)
{
    std::u16string xml = u"<Scanner><HardwareSettings>";
    if (sleepAttributes)
        xml += std::u16string(u"<SleepTimeout><Range><Value ") + sleepAttributes + u">" + sleep
            + u"</Value></Range></SleepTimeout>";
    if (offAttributes)
        xml += std::u16string(u"<OffTimeout><Range><Value ") + offAttributes + u">" + off
            + u"</Value></Range></OffTimeout>";
    return xml + u"</HardwareSettings></Scanner>";
}

class ModuleTest : public testing::Test
{
protected:
    ModuleTest()
    {
        foundation::qtui::setMessageBoxHook(
            [this](QWidget *, const foundation::qtui::MessageBoxRequest &request) {
                boxes.push_back(request);
                return QMessageBox::Ok;
            });
        hal.Attach(new scanstack::test::ScriptedHAL);
    }
    ~ModuleTest() override { foundation::qtui::setMessageBoxHook({}); }

    /* Hands the module the HAL, which reads the page, and forgets the calls so far. */
    void bind(const std::u16string &info)
    {
        hal->answer(ZBRHAL_CC_INFO, {S_OK, info, std::nullopt});
        module->setModule_Instance(hal);
        hal->clearCalls();
    }

    /* A widget of the page, wherever the page is shown. */
    template<typename Widget> Widget *child(const char *name) const
    {
        Widget *widget = module->getCfgPanelUI(0)->findChild<Widget *>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString labelText(const char *name) const { return child<QLabel>(name)->text(); }

    /* Shows the page as the scanning application does: the page widget in a window of its
     * own, laid out, and saves a screenshot of it. The window owns the page widget from then
     * on, so it lives as long as the test. */
    void screenshot(const std::string &name)
    {
        if (!host || host->layout()->itemAt(0)->widget() != module->getCfgPanelUI(0)) {
            host = std::make_unique<QWidget>();
            auto *layout = new QVBoxLayout(host.get());
            layout->addWidget(module->getCfgPanelUI(0));
            host->setWindowTitle(module->getModelName());
        }
        host->show();
        host->adjustSize();
        scanstack::test::saveScreenshot(*host, name);
    }

    /* The texts of the boxes shown so far. */
    std::vector<QString> boxTexts() const
    {
        std::vector<QString> texts;
        for (const auto &box : boxes)
            texts.push_back(box.text);
        return texts;
    }

    std::vector<foundation::qtui::MessageBoxRequest> boxes;
    platform::ComPtr<scanstack::test::ScriptedHAL> hal;
    std::unique_ptr<KPScannerQTModule> module = std::make_unique<KPScannerQTModule>();
    std::unique_ptr<QWidget> host;
};

} // namespace paneltest
