/*
 * Loading a text into a store that holds the document of an earlier text: whether the store
 * writes the changed element texts in place or parses, what a caller can tell of it afterwards
 * (result, logged error, cursor, selection, recording, tree, digest, values) is what a
 * store that loaded only the second text shows. The cases that may be written in place must
 * be (ReloadsInPlace), or the shortcut could silently never apply.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/text/utf.h"

#include "foundation/xmlstore/MSXML6StoreSTL.h"

#include "tests/support/RecordingLogSink.h"

namespace {

using Store = MSXML6StoreSTL;

/* A piece's Result document as the driver writes it: indented, no declaration. */
std::u16string result(int lineOffset, int lines)
{
    // Only the three numbers change between calls, so two results differ only in element texts
    // made of digits; for example result(512, 96) writes LineOffset 512, NumberOfLines 96 and
    // ImageSize 96 * 5100 = 489600.
    std::string text = "<Result>\n  <Address>\n    <Page>1</Page>\n    <Side>Front</Side>\n"
                       "    <LineOffset>"
        + std::to_string(lineOffset) + "</LineOffset>\n    <NumberOfLines>" + std::to_string(lines)
        + "</NumberOfLines>\n    <ImageSourceFrontSide></ImageSourceFrontSide>\n"
          "  </Address>\n  <Format><Pixels>BGR</Pixels><BytesPerLine>5100</BytesPerLine>"
          "</Format>\n  <ImageSize>"
        + std::to_string(lines * 5100) + "</ImageSize>\n</Result>\n";
    // LoadXML takes wide text, so the narrow text built above is converted to UTF-16.
    return platform::toUtf16(text);
}

// Each test installs a recording log sink that keeps this feature's error-level entries, so logged
// parse errors become part of what is compared.
class XmlStoreReload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The installed sink records what the store logs, and the level limits recording to this
        // feature's errors, so a logged parse error shows up in loadAndObserve.
        sink_ = RecordingLogSink::install();
        RecordingLogSink::setLevel(u"MSXML6StoreSTL", LOG_ENTRY_ERROR);
    }

    /* Loads text and tells what a caller can of the store then; it moves the cursor. */
    std::u16string loadAndObserve(Store &store, const std::u16string &text)
    {
        // Clearing first keeps messages from earlier loads, such as the first text in
        // expectAsFreshLoad, out of this observation.
        sink_->clear();
        std::u16string out = store.LoadXML(text.c_str()) ? u"loaded\n" : u"failed\n";
        for (const std::u16string &logged : sink_->texts(u"MSXML6StoreSTL"))
            out += u"logged " + logged;
        std::u16string value;
        // The cursor and the selection are read before any SelectNode below, because those calls
        // replace both.
        out += store.GetText(value) ? u"a current node\n" : u"no current node\n";
        out += store.MoveToNextSelected() ? u"a selection\n" : u"no selection\n";
        // A missing document element becomes a fixed marker, so a failed load still yields a
        // string that can be compared.
        out += store.GetDocumentXML(value) ? value : u"<no document element>";
        out += u"\ndigest " + platform::toUtf16(std::to_string(store.DocumentDigest())) + u"\n";
        // Lists each text node's XML and then each element as name=text in document order, so a
        // single differing value changes the whole string.
        if (store.SelectNode(u"//text()")) {
            do
                out += u"[" + (store.GetNodeXML(value) ? value : u"?") + u"]";
            while (store.MoveToNextSelected());
        }
        if (store.SelectNode(u"//*")) {
            do {
                std::u16string name;
                store.GetNodeName(name);
                out += u"\n" + name + u"=" + (store.GetText(value) ? value : u"?");
            } while (store.MoveToNextSelected());
        }
        return out;
    }

    /* The document after an edit and an undo to the start, which takes the edit back only
     * when a recording was left open. */
    static std::u16string afterEditAndUndo(Store &store)
    {
        // Kept as the result when there is no document element or the probe text cannot be set.
        std::u16string xml = u"<no document element>";
        if (store.SelectNode(u"/*") && store.SetText(u"probe")) {
            // Undoing to the start and ending the recording leaves the probe in place unless a
            // recording was already open; comparing with the fresh store shows whether the load
            // closed such a recording.
            store.UndoChanges(0);
            store.EndChanges();
            store.GetDocumentXML(xml);
        }
        return xml;
    }

    /* Loads first, does between, loads second; expects the store to show what a fresh load
     * of second shows, reached in place or not. */
    void expectAsFreshLoad(const std::u16string &first, const std::u16string &second,
                           const std::function<void(Store &)> &between, bool inPlace)
    {
        // The fresh store, loaded once with only the second text, gives the string every other
        // store must match.
        Store fresh;
        const std::u16string expected = loadAndObserve(fresh, second);
        Store store;
        // The result is not checked, because the failed-load case expects this first load to fail.
        store.LoadXML(first.c_str());
        between(store);
        // Counting from here makes the check independent of how the first load was counted.
        const uint64_t reloads = store.ReloadsInPlace();
        EXPECT_EQ(loadAndObserve(store, second), expected);
        // Exactly one in-place reload is expected when inPlace is set and none otherwise, so the
        // shortcut can neither be skipped nor taken where a parse is needed.
        EXPECT_EQ(store.ReloadsInPlace() - reloads, inPlace ? 1u : 0u);
        // Run last because it writes a probe into both stores.
        EXPECT_EQ(afterEditAndUndo(store), afterEditAndUndo(fresh));
    }

    std::shared_ptr<RecordingLogSink> sink_;
};

// Passed as between when nothing is to happen between the two loads.
void nothing(Store &)
{
}

TEST_F(XmlStoreReload, ASecondTextLoadsAsItDoesAlone)
{
    const struct Case {
        const char *name;
        std::u16string first;
        std::u16string second;
        // Whether the second load must take the in-place path; either way the store must look like
        // a fresh load of the second text.
        bool inPlace;
    } cases[] = {
        {"only numbers in element texts", result(0, 100), result(512, 96), true},
        {"the same text", result(0, 100), result(0, 100), true},
        {"texts with spaces inside and around", u"<r><a> 5 </a><b>x y</b></r>",
         u"<r><a>  6</a><b>x  z</b></r>", true},
        {"after empty elements, which count as elements", u"<r><e/><a>5</a><f></f><b>7</b></r>",
         u"<r><e/><a>6</a><f></f><b>8</b></r>", true},
        {"markup that holds tags in its text",
         u"<r><c><![CDATA[> <a>9</a>]]></c><?p > <a>9</a>?><!-- > <a>9</a> -->"
         u"<a k=\"x>y\" l='/'>5</a></r>",
         u"<r><c><![CDATA[> <a>9</a>]]></c><?p > <a>9</a>?><!-- > <a>9</a> -->"
         u"<a k=\"x>y\" l='/'>6</a></r>",
         true},
        {"a declaration, a comment and prefixes",
         u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<!--c-->\n"
         u"<p:r xmlns:p=\"urn:p\"><p:a>5</p:a></p:r>",
         u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<!--c-->\n"
         u"<p:r xmlns:p=\"urn:p\"><p:a>6</p:a></p:r>",
         true},
        {"xml:space=\"preserve\" around the text", u"<r xml:space=\"preserve\"><a> 5</a></r>",
         u"<r xml:space=\"preserve\"><a> 6</a></r>", true},
        {"an element name", u"<r><a>5</a></r>", u"<r><b>5</b></r>", false},
        {"an attribute value", u"<r><a k=\"1\">5</a></r>", u"<r><a k=\"2\">6</a></r>", false},
        {"an added element", u"<r><a>5</a></r>", u"<r><a>6</a><b>1</b></r>", false},
        {"an emptied element", u"<r><a>5</a></r>", u"<r><a></a></r>", false},
        {"a text with an entity", u"<r><a>5</a></r>", u"<r><a>5&amp;6</a></r>", false},
        {"a text with a carriage return", u"<r><a>5</a></r>", u"<r><a>5\r6</a></r>", false},
        {"a text with a tab", u"<r><a>5</a></r>", u"<r><a>5\t6</a></r>", false},
        {"a text becoming blank", u"<r><a>5</a></r>", u"<r><a>  </a></r>", false},
        {"a blank text becoming a number", u"<r><a>  </a></r>", u"<r><a>5</a></r>", false},
        {"a text becoming blank under xml:space=\"preserve\"",
         u"<r xml:space=\"preserve\"><a>5</a></r>", u"<r xml:space=\"preserve\"><a> </a></r>",
         false},
        {"a text beside an element", u"<r><a>5<b/></a></r>", u"<r><a>6<b/></a></r>", false},
        {"a text after an end tag", u"<r><a>6</a>6</r>", u"<r><a>6</a>7</r>", false},
        {"a comment", u"<r><!--5--><a>5</a></r>", u"<r><!--6--><a>5</a></r>", false},
        {"a CDATA section", u"<r><a><![CDATA[5]]></a></r>", u"<r><a><![CDATA[6]]></a></r>", false},
        {"a character beyond ASCII", u"<r><a>5</a></r>", u"<r><a>\u00e9</a></r>", false},
        {"a character the parse refuses", u"<r><a>5</a></r>", u"<r><a>\u0001</a></r>", false},
        {"\"]]>\" in a text", u"<r><a>5</a></r>", u"<r><a>]]></a></r>", false},
        {"a mismatched end tag", u"<r><a>5</a></r>", u"<r><a>6</b></r>", false},
        {"a document type", u"<r><a>5</a></r>", u"<!DOCTYPE r><r><a>6</a></r>", false},
        {"after a failed load", u"<r><a>5</a>", u"<r><a>6</a></r>", false},
    };
    for (const Case &c : cases) {
        // The case name appears in any failure reported from inside expectAsFreshLoad.
        SCOPED_TRACE(c.name);
        expectAsFreshLoad(c.first, c.second, nothing, c.inPlace);
    }
}

// Each case changes the store after loading result(0, 100) and before loading result(512, 96);
// only moving the cursor and reading part of a selection still permits an in-place reload.
TEST_F(XmlStoreReload, WhatHappenedBetweenTheLoadsDoesNotShowAfterTheSecond)
{
    const struct Case {
        const char *name;
        std::function<void(Store &)> between;
        bool inPlace;
    } cases[] = {
        {"a cursor and a selection part read",
         [](Store &store) {
             // Leaves the cursor on the second element and the selection partway through, neither
             // of which may carry over into the second load.
             ASSERT_TRUE(store.SelectNode(u"//*"));
             ASSERT_TRUE(store.MoveToNextSelected());
         },
         true},
        {"a text set where the second text keeps its own",
         [](Store &store) {
             // Pixels is BGR in both texts, so the second load must give BGR back even though the
             // edited tree no longer matches the first text.
             ASSERT_TRUE(store.SelectNode(u"/Result/Format/Pixels"));
             ASSERT_TRUE(store.SetText(u"RGB"));
         },
         false},
        {"an element added",
         [](Store &store) {
             ASSERT_TRUE(store.SelectNode(u"/Result/Format"));
             // Extra is in neither text, so it must be gone after the second load.
             ASSERT_TRUE(store.AddElement(u"Extra"));
         },
         false},
        {"an attribute set",
         [](Store &store) {
             ASSERT_TRUE(store.SelectNode(u"/Result"));
             ASSERT_TRUE(store.SetAttribute(u"k", u"v"));
         },
         false},
        {"an element deleted",
         [](Store &store) {
             ASSERT_TRUE(store.SelectNode(u"/Result/Format"));
             ASSERT_TRUE(store.DeleteNode());
         },
         false},
        {"a recording left open", [](Store &store) { store.BeginChanges(); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The two texts differ only in numbers, so without the change made by between each case
        // could reload in place.
        expectAsFreshLoad(result(0, 100), result(512, 96), c.between, c.inPlace);
    }
}

TEST_F(XmlStoreReload, ConsecutivePiecesEachLoadInPlace)
{
    Store store;
    ASSERT_TRUE(store.LoadXML(result(0, 100).c_str()));
    for (int piece = 1; piece <= 4; ++piece) {
        SCOPED_TRACE(piece);
        // Puts the cursor on the root of the previous piece before the next load; the observation
        // must still match a fresh store.
        ASSERT_TRUE(store.MoveToRoot());
        Store fresh;
        // Piece 3, for example, loads LineOffset 300 and NumberOfLines 97, which differ from piece
        // 2 only in digits.
        const std::u16string text = result(piece * 100, 100 - piece);
        const std::u16string expected = loadAndObserve(fresh, text);
        EXPECT_EQ(loadAndObserve(store, text), expected);
    }
    // The first load parses, and each of the four pieces after it is written in place.
    EXPECT_EQ(store.ReloadsInPlace(), 4u);
}

TEST_F(XmlStoreReload, ADocumentHeldByAContextIsLeftAsItWas)
{
    Store store;
    ASSERT_TRUE(store.LoadXML(result(0, 100).c_str()));
    ASSERT_TRUE(store.SelectNode(u"/Result/Address/LineOffset"));
    // The saved context keeps the first document reachable, so the next load must parse into a new
    // document and not write over it.
    XmlStoreContext *held = store.SaveContext();
    Store fresh;
    EXPECT_EQ(loadAndObserve(store, result(512, 96)), loadAndObserve(fresh, result(512, 96)));
    EXPECT_EQ(store.ReloadsInPlace(), 0u);
    store.RestoreContext(held);
    std::u16string text;
    ASSERT_TRUE(store.GetText(text));
    EXPECT_EQ(text, u"0") << "the held document keeps the first text";
    // Once the context is freed nothing else holds the document, and the in-place path is open
    // again.
    store.FreeContext(held);

    ASSERT_TRUE(store.LoadXML(result(1024, 96).c_str()));
    EXPECT_EQ(store.ReloadsInPlace(), 1u) << "once the context is gone";
}

} // namespace
