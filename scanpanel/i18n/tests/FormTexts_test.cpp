/*
 * The two page forms against the catalogues: every text that the forms translate has a
 * catalogue entry (so a form text changed without its catalogues shows), and the forms as
 * they look in each language, for a person to check for cut texts.
 */
#include <QFile>
#include <QTranslator>
#include <QUiLoader>
#include <QWidget>
#include <QXmlStreamReader>
#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "scanpanel/i18n/tests/CatalogueSources.h"
#include "scanpanel/i18n/tests/CataloguesTest.h"
#include "tests/support/screenshots.h"

namespace scanpanel {
namespace {

// Pairs a .ui form with the catalogue whose entries it must match.
struct Form {
    const char *file;
    const char *catalogue;
};
const Form kForms[] = {
    {SCANPANEL_SOURCE_DIR "/module/KPScannerQTModuleConfigPanel.ui", "scannerqn"},
    {SCANPANEL_SOURCE_DIR "/base/DriversConfig.ui", "zbrdriverconfigui"},
};

/* The form's class (its translation context) and the texts it translates. */
struct FormTexts {
    QString context;
    QStringList texts;
};

// The first class element is the context. Every string element that is not marked notr="true" and
// is not empty is listed. A form file that cannot be opened gives no texts, which the assertion in
// the caller reports.
FormTexts formTexts(const char *file)
{
    QFile ui(file);
    if (!ui.open(QIODevice::ReadOnly))
        return {};
    FormTexts form;
    QXmlStreamReader xml(&ui);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // The isEmpty guard keeps later class elements, such as those in custom widget
        // declarations, from replacing the form's context.
        if (xml.name() == QLatin1String("class") && form.context.isEmpty()) {
            form.context = xml.readElementText();
        } else if (xml.name() == QLatin1String("string")) {
            const bool translated = xml.attributes().value("notr") != QLatin1String("true");
            const QString text = xml.readElementText();
            if (translated && !text.isEmpty())
                form.texts << text;
        }
    }
    return form;
}

class FormTextsTest : public CataloguesTest
{
};

TEST_F(FormTextsTest, EveryFormTextIsCataloguedAndTranslated)
{
    // ja_JP installs no translator but registers collection B, which the zbrdriverconfigui German
    // load below needs.
    prepareFor("ja_JP");
    for (const Form &form : kForms) {
        SCOPED_TRACE(form.file);
        const FormTexts texts = formTexts(form.file);
        ASSERT_FALSE(texts.texts.isEmpty());
        const auto sources = test::catalogueSources(form.catalogue);
        QTranslator german;
        ASSERT_TRUE(german.load(QStringLiteral(":/translations/") + form.catalogue + "_de"));
        for (const QString &text : texts.texts) {
            SCOPED_TRACE(text.toStdString());
            EXPECT_TRUE(std::any_of(sources.begin(), sources.end(), [&](const auto &source) {
                return source.context == texts.context && source.source == text;
            }));
            // German stands in for every language here; the full per-language check is in
            // Catalogues_test.
            EXPECT_FALSE(german.translate(texts.context.toLatin1(), text.toUtf8()).isEmpty());
        }
    }
}

TEST_F(FormTextsTest, FormsInEveryLanguage)
{
    QUiLoader loader;
    for (const QString &language : test::catalogueLanguages()) {
        SCOPED_TRACE(language.toStdString());
        // "cn" and "tw" are not locale names, so they map to zh_CN and zh_TW, which
        // catalogueLanguage turns back into cn and tw.
        prepareFor(language == "cn" ? "zh_CN" : language == "tw" ? "zh_TW" : language);
        for (const Form &form : kForms) {
            SCOPED_TRACE(form.file);
            QFile ui(form.file);
            ASSERT_TRUE(ui.open(QIODevice::ReadOnly));
            const std::unique_ptr<QWidget> page(loader.load(&ui));
            ASSERT_TRUE(page);
            page->show();
            scanstack::test::saveScreenshot(*page,
                                            "scanpanel_i18n_" + page->objectName().toStdString()
                                                + "_" + language.toStdString());
        }
        // Removed before the next language, since prepare() does nothing while loaded.
        catalogues.remove();
    }
}

} // namespace
} // namespace scanpanel
