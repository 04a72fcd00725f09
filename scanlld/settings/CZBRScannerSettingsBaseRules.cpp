/*
 * SetCurrent: the rules that merge a client's settings document into a working copy of the
 * supported document, and the commit.
 *
 * Decisions:
 * - Nodes are matched by their absolute path; a client node without a usable path (an ID or
 *   DependsOnValue holding '"') is a node that is not found.
 * - The rules edit the supported document itself while the store records the edits (the
 *   working copy W is that document): a refused document, or one whose current document
 *   does not convert, has every edit taken back, so the supported document, the current
 *   document and the sets stay as they were. Taking edits back costs far less than copying
 *   the document for each call. The edited document is settled as a load of its text would
 *   leave it; nothing can fail after the conversion.
 * - The frame rule counts a source's set image sources as the supported document stood
 *   before the call: they are counted before any rule runs.
 * - The accepted sleep and off time-outs are recorded for the device only after the commit.
 * - Enum and List rules look at element children only (comments do not count as values).
 */
#include "scanlld/settings/CZBRScannerSettingsBase.h"

#include "platform/text/wcs.h"
#include "platform/text/wformat.h"

#include "foundation/trace/FuncTrace.h"

#include "scanlld/result/LLDError.h"
#include "scanlld/settings/SettingsRules.h"
#include "scanlld/settings/SettingsXml.h"

using settings::AttributeIs;
using settings::HasNode;
using settings::Select;
using settings::TextAt;

namespace {

// Zero means success and is also the value of kNext below, so a rule that ends with kNext reads as
// success in SetCurrent's chain of if (!failure) tests.
constexpr DWORD kSuccess = 0;
constexpr DWORD kUnexpected = LLD_ERR_UNEXPECTED;
constexpr DWORD kInvalidXml = LLD_ERR_INVALID_XML;
constexpr DWORD kInvalidXmlValue = LLD_ERR_INVALID_XML_VALUE;
// This code is stored in the caller's result rather than returned, so the call goes on and the
// adjusted document is still committed, with the adjustment reported.
constexpr DWORD kValueAdjusted = LLD_ERR_VALUE_ADJUSTED;

/* The answers of a visit: go on, end the loop, or a result code that ends the call. */
constexpr DWORD kNext = 0;
// kStop ends only the loop that receives it: forEachSelectedBy turns it into kNext for its own
// caller, so an enclosing loop goes on with its next node.
constexpr DWORD kStop = 1;

/* Visits every node that select selects, each with the cursor on it; the cursor and selection
 * are restored after each visit and at the end. */
template<class Selection, class Visit>
DWORD forEachSelectedBy(MSXML6StoreBSTR &store, Selection select, Visit visit)
{
    // Restores the store's cursor and selection on every return, including the early ones that
    // pass a result code up.
    CZBRScannerSettingsBase::ContextGuard outer(store);
    // When nothing is selected there is no visit and the answer is kNext. When something is
    // selected, the cursor is already on the first node, which is why the loop is a do-while.
    if (!select())
        return kNext;
    do {
        DWORD answer;
        {
            // A visit may move the cursor or make selections of its own. Restoring them here lets
            // MoveToNextSelected go on with this loop's selection.
            CZBRScannerSettingsBase::ContextGuard visitGuard(store);
            answer = visit();
        }
        if (answer == kStop)
            return kNext;
        // Any other nonzero answer is a result code. It leaves this loop and, through the same
        // test, every enclosing one.
        if (answer != kNext)
            return answer;
    } while (store.MoveToNextSelected());
    return kNext;
}

/* Visits every node the path selects from the store's cursor (see forEachSelectedBy). */
template<class Visit> DWORD forEachSelected(MSXML6StoreBSTR &store, const WCHAR *xpath, Visit visit)
{
    // The path is walked from wherever the store's cursor stands when the loop starts.
    return forEachSelectedBy(
        store, [&] { return store.SelectNode(xpath); }, visit);
}

/*
 * The match in W of a client node's path, with W's cursor on it. Paths below it are walked
 * from the match itself when it is the only node of its path, which selects what the
 * absolute path selects for a fraction of the walk; otherwise from the root. Lives on the
 * stack during one rule's visit, while W's nodes of that path stay as they are.
 */
class MatchedNode
{
public:
    // Precondition: W's cursor is on the first node of path, as MatchClientNode leaves it. If a
    // second node exists, the path is selected again to bring the cursor back to the first one,
    // and node_ stays null so later walks use absolute paths. Otherwise the single match is saved.
    MatchedNode(MSXML6StoreBSTR &W, const std::u16string &path) : W_(W), path_(path)
    {
        // A true answer means the path selects at least two nodes, and the cursor has moved off
        // the first.
        if (W.MoveToNextSelected())
            Select(W, path);
        else
            node_ = W.SaveContext();
    }
    // Frees the context saved for a single match. Nothing is saved when the path matched several
    // nodes.
    ~MatchedNode()
    {
        if (node_)
            W_.FreeContext(node_);
    }
    // Copies are refused because two copies would free the same saved context.
    MatchedNode(const MatchedNode &) = delete;
    MatchedNode &operator=(const MatchedNode &) = delete;

    /* Selects the path's nodes followed by "/" and tail (a relative path). */
    bool select(const std::u16string &tail) { return Select(W_, below(tail)); }
    /* Selects an absolute path. */
    bool selectPath(const std::u16string &path) { return Select(W_, from(path)); }
    // Tests whether an absolute path selects anything, walked below the match when from allows it.
    bool hasPath(const std::u16string &path) { return HasNode(W_, from(path)); }

private:
    /* The path of tail below the match, to walk from W's cursor. */
    std::u16string below(const std::u16string &tail)
    {
        if (!node_)
            return path_ + u"/" + tail;
        // Puts W's cursor back on the match, so that the returned tail is walked relative to it.
        W_.RestoreContext(node_);
        return tail;
    }
    /* An absolute path, walked below the match when it starts with the match's path. */
    std::u16string from(const std::u16string &path)
    {
        // The path must start with path_ followed by one '/' and at least one more character. For
        // example, with path_ "/A/B": "/A/B/C" gives the tail "C". "/A/BC" is walked absolute
        // because its next character is not '/'. "/A/B//C" is also walked absolute, because its
        // tail would begin with '/'.
        if (!node_ || path.size() <= path_.size() + 1 || path.compare(0, path_.size(), path_) != 0
            || path[path_.size()] != u'/' || path[path_.size() + 1] == u'/')
            return path;
        return below(path.substr(path_.size() + 1));
    }

    MSXML6StoreBSTR &W_;
    std::u16string path_;
    // Null when the path matched more than one node, or after the destructor has freed it.
    XmlStoreContext *node_ = nullptr;
};

// Formats any signed 64-bit value as plain decimal text.
std::u16string decimal(long long value)
{
    return platform::formatWide(u"%lld", value);
}

// Text that does not start with digits gives 0.
int intText(const std::u16string &text)
{
    return _wtoi(text.c_str());
}

} // namespace

// Gathered by TimeoutRule and applied by SetCurrent only after the commit. The have flags tell an
// absent time-out apart from a zero one.
struct CZBRScannerSettingsBase::PendingTimeouts {
    bool haveSleep = false;
    int sleep = 0;
    bool haveOff = false;
    int off = 0;
};

// Expects C's cursor on a client node. On true, W's cursor is on the first supported node of the
// same path. Both refusals skip the node with an info log and are not errors.
bool CZBRScannerSettingsBase::MatchClientNode(MSXML6StoreBSTR &W, MSXML6StoreBSTR &C,
                                              std::u16string &path)
{
    if (!GetNodeXPath(C, path)) {
        _bstr_t name;
        C.GetNodeName(name);
        LOG_INFO(u"SetCurrent skipping %s", settings::Text(name).c_str());
        return false;
    }
    // A path that the supported document lacks is skipped, so unknown client settings are ignored.
    if (!Select(W, path)) {
        LOG_INFO(u"SetCurrent skipping %s", path.c_str());
        return false;
    }
    return true;
}

// For each client Enum, every supported item loses IsCurrent. Then the supported item whose text
// equals that of the client's item marked current gets IsCurrent again. An item's path must exist
// below the match, and item text is compared exactly.
DWORD CZBRScannerSettingsBase::EnumRule(MSXML6StoreBSTR &W, MSXML6StoreBSTR &C, DWORD &result)
{
    return forEachSelected(C, u"//Enum", [&]() -> DWORD {
        std::u16string path;
        if (!MatchClientNode(W, C, path))
            return kNext;
        MatchedNode match(W, path);
        // A supported Enum without children is a fault of the supported document, so the answer is
        // kUnexpected and not kInvalidXml.
        if (!match.select(u"*")) {
            LOG_ERROR(u"SetCurrent failed because of bad Supported settings XML - %s",
                      path.c_str());
            return kUnexpected;
        }
        // Clearing every item first means at most one item ends up current. If the call is refused
        // later, the clearing is undone with the other edits.
        do
            W.RemoveAttribute(u"IsCurrent");
        while (W.MoveToNextSelected());
        // A client Enum with no items refuses the whole document.
        if (!HasNode(C, u"*")) {
            LOG_ERROR(u"SetCurrent failed because of bad Enum (no items)- %s", path.c_str());
            return kInvalidXml;
        }
        bool matched = false;
        DWORD answer = forEachSelected(C, u"*", [&]() -> DWORD {
            if (!AttributeIs(C, u"IsCurrent", u"true"))
                return kNext;
            // For a second current item, the first match stays current. The result is marked
            // adjusted and kStop ends the item loop. Because matched is already true, the default
            // fallback below is skipped.
            if (matched) {
                LOG_ERROR(u"SetCurrent failed because of bad Enum (more then one current "
                          u"value)- %s",
                          path.c_str());
                result = kValueAdjusted;
                return kStop;
            }
            std::u16string valuePath;
            if (!GetNodeXPath(C, valuePath) || !match.hasPath(valuePath)) {
                LOG_ERROR(u"SetCurrent failed because of bad Enum (bad tag)- %s", path.c_str());
                return kInvalidXml;
            }
            std::u16string text;
            if (!settings::NodeText(C, text)) {
                LOG_ERROR(u"SetCurrent failed because of bad Enum (bad value)- %s", path.c_str());
                return kInvalidXml;
            }
            // The walk stops at the first supported item with equal text. If no item has equal
            // text, matched stays false and later current client items are still tried.
            return forEachSelectedBy(
                W, [&] { return match.select(u"*"); },
                [&]() -> DWORD {
                    std::u16string supported;
                    if (!settings::NodeText(W, supported) || supported != text)
                        return kNext;
                    W.SetAttribute(u"IsCurrent", u"true");
                    matched = true;
                    return kStop;
                });
        });
        if (answer != kNext)
            return answer;
        // With no usable current item, the first supported item marked IsDefault becomes current,
        // if there is one. Either way the result is marked adjusted.
        if (!matched) {
            LOG_ERROR(u"SetCurrent failed because of bad Enum (no current value)- %s",
                      path.c_str());
            if (match.select(u"*[@IsDefault]"))
                W.SetAttribute(u"IsCurrent", u"true");
            result = kValueAdjusted;
        }
        return kNext;
    });
}

// The selection //List[*] takes only client lists that have element children. A supported list
// without items is skipped silently, unlike in EnumRule.
DWORD CZBRScannerSettingsBase::ListRule(MSXML6StoreBSTR &W, MSXML6StoreBSTR &C)
{
    return forEachSelected(C, u"//List[*]", [&]() -> DWORD {
        std::u16string path;
        if (!MatchClientNode(W, C, path))
            return kNext;
        MatchedNode match(W, path);
        if (!match.select(u"*"))
            return kNext;
        // Set and selection marks are cleared on every supported item before the client's marks
        // are copied over.
        do {
            W.RemoveAttribute(u"IsSet");
            W.RemoveAttribute(u"IsSelected");
        } while (W.MoveToNextSelected());
        bool anySet = false;
        DWORD answer = forEachSelected(C, u"*", [&]() -> DWORD {
            std::u16string itemPath;
            // The path is read once and serves both the IsSet branch and the IsSelected branch
            // below.
            bool havePath = GetNodeXPath(C, itemPath);
            // A set item must exist in the supported list and carry an ID, or the document is
            // refused. selectPath leaves W's cursor on that item for SetAttribute.
            if (AttributeIs(C, u"IsSet", u"true")) {
                if (!havePath || !match.selectPath(itemPath)) {
                    LOG_ERROR(u"SetCurrent failed because of bad List (bad tag)- %s", path.c_str());
                    return kInvalidXml;
                }
                std::u16string id;
                if (!settings::Attribute(C, u"ID", id)) {
                    LOG_ERROR(u"SetCurrent failed because of bad List (no ID)- %s", path.c_str());
                    return kInvalidXml;
                }
                W.SetAttribute(u"IsSet", u"true");
                anySet = true;
            }
            std::u16string name;
            settings::Attribute(C, u"Name", name);
            // IsSelected is copied only for these three item names and only when the item exists.
            // Otherwise it is dropped without an error.
            if ((name == u"Stream" || name == u"ImageSource" || name == u"DocumentSource")
                && AttributeIs(C, u"IsSelected", u"true") && havePath && match.selectPath(itemPath))
                W.SetAttribute(u"IsSelected", u"true");
            return kNext;
        });
        if (answer != kNext)
            return answer;
        // When the client set no item, the first supported item marked IsSetByDefault is set
        // instead.
        if (!anySet && match.select(u"*[@IsSetByDefault]"))
            W.SetAttribute(u"IsSet", u"true");
        return kNext;
    });
}

// Each client Range value is snapped to the supported Minimum, Maximum and Step and written to the
// supported Value element.
DWORD CZBRScannerSettingsBase::RangeRule(MSXML6StoreBSTR &W, MSXML6StoreBSTR &C, DWORD &result)
{
    return forEachSelected(C, u"//Range", [&]() -> DWORD {
        std::u16string path;
        if (!MatchClientNode(W, C, path))
            return kNext;
        MatchedNode match(W, path);
        if (!match.select(u"Value")) {
            LOG_ERROR(u"SetCurrent failed because of bad Supported settings XML - %s",
                      path.c_str());
            return kUnexpected;
        }
        std::u16string minimum, maximum, step;
        if (!settings::Attribute(W, u"Minimum", minimum)) {
            LOG_ERROR(u"SetCurrent failed because of bad Supported settings XML(Min) - %s",
                      path.c_str());
            return kUnexpected;
        }
        if (!settings::Attribute(W, u"Maximum", maximum)) {
            LOG_ERROR(u"SetCurrent failed because of bad Supported settings XML(Max) - %s",
                      path.c_str());
            return kUnexpected;
        }
        // ParseDouble gives 0 for a missing, unparsable or non-finite text, so such a Step fails
        // the > 0 test, as do zero and negative steps.
        if (!settings::Attribute(W, u"Step", step) || !(ParseDouble(step.c_str()) > 0)) {
            LOG_ERROR(u"SetCurrent failed because of bad Supported settings XML(Step) - %s",
                      path.c_str());
            return kUnexpected;
        }
        std::u16string value;
        if (!TextAt(C, u"Value", value)) {
            LOG_ERROR(u"SetCurrent failed because of bad Range (no value)- %s", path.c_str());
            return kInvalidXml;
        }
        RangeSnap snap = SnapRangeValue(ParseDouble(minimum.c_str()), ParseDouble(maximum.c_str()),
                                        ParseDouble(step.c_str()), value);
        // An adjusted value is still accepted; only the result records the adjustment.
        if (snap.adjusted) {
            LOG_ERROR(u"SetCurrent failed because of bad Range (value out of range)- %s",
                      path.c_str());
            result = kValueAdjusted;
        }
        // The snapped text is written even when it was not adjusted. W's cursor is still on the
        // supported Value element selected above.
        if (!W.SetText(snap.text.c_str())) {
            LOG_ERROR(u"SetCurrent failed because SetString failed- %s", path.c_str());
            return kUnexpected;
        }
        return kNext;
    });
}

// Runs before any rule, so the counts describe the supported document as it was before the call. A
// client Frame gets an entry only when its limits have LongLengthAtDPI. Several frames of one
// source give several entries.
CZBRScannerSettingsBase::SourceCounts
CZBRScannerSettingsBase::CountSetImageSources(MSXML6StoreBSTR &W, MSXML6StoreBSTR &C)
{
    SourceCounts counts;
    forEachSelected(C, u"//Frame", [&]() -> DWORD {
        std::u16string path;
        std::u16string limitsPath;
        std::u16string sourcePath;
        if (!GetNodeXPath(C, path) || !FramePaths(path, limitsPath, sourcePath)
            || !HasNode(W, limitsPath + u"/LongLengthAtDPI"))
            return kNext;
        int sources = 0;
        ContextGuard guard(W);
        // Selection leaves the cursor on the first match, hence the count starts at 1 and each
        // MoveToNextSelected adds one. No match leaves the count at 0.
        if (W.SelectNode((sourcePath + u"/.//Item [@Name='ImageSource'][@IsSet='true']").c_str()))
            for (sources = 1; W.MoveToNextSelected(); ++sources) { }
        counts.emplace_back(sourcePath, sources);
        return kNext;
    });
    return counts;
}

// Example: "/S/ImageSources/Frame" gives limitsPath "/S/Limits" and sourcePath "/S". Without
// "ImageSources", the answer is false, sourcePath is the whole path and limitsPath is that path
// with "Limits" appended.
bool CZBRScannerSettingsBase::FramePaths(const std::u16string &framePath,
                                         std::u16string &limitsPath, std::u16string &sourcePath)
{
    size_t cut = framePath.find(u"ImageSources");
    sourcePath = cut == std::u16string::npos ? framePath : framePath.substr(0, cut);
    // limitsPath is built before the trailing '/' is dropped, so the '/' stays between the source
    // and Limits.
    limitsPath = sourcePath + u"Limits";
    if (!sourcePath.empty() && sourcePath.back() == u'/')
        sourcePath.pop_back();
    return cut != std::u16string::npos;
}

// Expects W's cursor on the limits node. LongLengthLines is preferred, then LongLengthAtDPI once
// the resolution reaches its threshold, and LongLength or Length otherwise.
DWORD CZBRScannerSettingsBase::FrameMaxLength(MSXML6StoreBSTR &W, const std::u16string &framePath,
                                              const std::u16string &sourcePath, int resolution,
                                              const SourceCounts &sourcesBefore, long long &maximum)
{
    std::u16string text;
    auto longLength = [&](long long &value) {
        if (TextAt(W, u"LongLength", text) || TextAt(W, u"Length", text)) {
            value = intText(text);
            return true;
        }
        LOG_ERROR(u"SetCurrent failed because of bad Supported settings(Frame.Length) - %s",
                  framePath.c_str());
        return false;
    };
    // A resolution of 0, as FrameRule reads it when no resolution is current, skips both
    // conversions below and avoids the division.
    if (TextAt(W, u"LongLengthLines", text) && resolution > 0) {
        // Example: 11000 lines at 200 gives 11000 * 1000 / 200 = 55000, lowered to LongLength when
        // that is smaller. The cast keeps the product from overflowing int.
        maximum = (long long)intText(text) * 1000 / resolution;
        if (TextAt(W, u"LongLength", text) && intText(text) < maximum)
            maximum = intText(text);
        return kSuccess;
    }
    std::u16string atDpi;
    if (TextAt(W, u"LongLengthAtDPI", atDpi) && resolution > 0) {
        // With more than one set image source before the call, the duplex threshold applies. A
        // source without an entry counts 0 and uses the simplex one. For duplicate entries, the
        // last one wins.
        int sources = 0;
        for (const auto &[counted, count] : sourcesBefore)
            if (counted == sourcePath)
                sources = count;
        // A missing threshold attribute leaves 0, so any positive resolution takes the
        // LongLengthAtDPI value.
        int threshold = 0;
        {
            // Restores the cursor to the limits node, so the fallback below reads from the right
            // place.
            ContextGuard guard(W);
            std::u16string attribute;
            if (W.SelectNode(u"LongLengthAtDPI")
                && settings::Attribute(W, sources > 1 ? u"DuplexResolution" : u"SimplexResolution",
                                       attribute))
                threshold = intText(attribute);
        }
        if (resolution >= threshold) {
            maximum = intText(atDpi);
            return kSuccess;
        }
    }
    return longLength(maximum) ? kSuccess : kUnexpected;
}

// For each client Frame, the supported frame's bounds are read from its source's limits, the
// client's four sides are clamped to them and written to the supported frame, and the OverScan
// marks are copied.
DWORD CZBRScannerSettingsBase::FrameRule(MSXML6StoreBSTR &W, MSXML6StoreBSTR &C,
                                         const SourceCounts &sourcesBefore, DWORD &result)
{
    return forEachSelected(C, u"//Frame", [&]() -> DWORD {
        std::u16string path;
        if (!MatchClientNode(W, C, path))
            return kNext;
        // Read relative to the matched frame after EnumRule has run, so it sees the resolution the
        // client just made current. It is 0 when there is none.
        int resolution = W.GetIntAt(u"../Resolutions/Enum/Value[@IsCurrent=\"true\"]", 0);
        std::u16string limitsPath;
        std::u16string sourcePath;
        // Selecting the limits node moves W's cursor there for the reads that follow.
        if (!FramePaths(path, limitsPath, sourcePath) || !Select(W, limitsPath)) {
            LOG_ERROR(u"SetCurrent failed because of bad Supported settings XML - %s",
                      limitsPath.c_str());
            return kUnexpected;
        }
        std::u16string text;
        FrameBounds bounds {};
        if (!TextAt(W, u"Width", text)) {
            LOG_ERROR(u"SetCurrent failed because of bad Supported settings(Frame.Width) - %s",
                      path.c_str());
            return kUnexpected;
        }
        bounds.maxWidth = intText(text);
        // FrameMaxLength answers only kSuccess or kUnexpected, so any nonzero answer refuses the
        // document.
        if (DWORD answer
            = FrameMaxLength(W, path, sourcePath, resolution, sourcesBefore, bounds.maxLength))
            return answer;
        if (!TextAt(W, u"MinWidth", text)) {
            LOG_ERROR(u"SetCurrent failed because of bad Supported settings(Frame.MinWidth) - %s",
                      path.c_str());
            return kUnexpected;
        }
        bounds.minWidth = intText(text);
        if (!TextAt(W, u"MinLength", text)) {
            LOG_ERROR(u"SetCurrent failed because of bad Supported settings(Frame.MinLength) - "
                      u"%s",
                      path.c_str());
            return kUnexpected;
        }
        bounds.minLength = intText(text);
        // The frame is selected again so that the sides below are written under it rather than
        // under the limits node.
        if (!Select(W, path)) {
            LOG_ERROR(u"SetCurrent failed because of bad Supported settings - %s", path.c_str());
            return kUnexpected;
        }
        // A side the client leaves out reads as -1 before clamping.
        FrameValues client {C.GetIntAt(u"Top", -1), C.GetIntAt(u"Left", -1),
                            C.GetIntAt(u"Length", -1), C.GetIntAt(u"Width", -1)};
        FrameClamp clamp = ClampFrame(client, bounds);
        struct Side {
            const WCHAR *name;
            long long value;
            const WCHAR *adjusted;
            const WCHAR *failed;
        };
        const Side sides[] = {
            {u"Top", clamp.values.top, u"SetCurrent failed because of bad Frame.Top value - %s",
             u"SetCurrent failed to set Frame.Top - %s"},
            {u"Left", clamp.values.left, u"SetCurrent failed because of bad Frame.Left value - %s",
             u"SetCurrent failed to set Frame.Left - %s"},
            {u"Length", clamp.values.length,
             u"SetCurrent failed because of bad Frame.Length value - %s",
             u"SetCurrent failed to set Frame.Length - %s"},
            {u"Width", clamp.values.width,
             u"SetCurrent failed because of bad Frame.Width value - %s",
             u"SetCurrent failed to set Frame.Width - %s"},
        };
        // Every side is written, adjusted or not. An adjustment only marks the result, while a
        // failed write refuses the document.
        for (size_t i = 0; i < 4; ++i) {
            if (clamp.adjusted[i]) {
                LOG_ERROR(sides[i].adjusted, path.c_str());
                result = kValueAdjusted;
            }
            if (!W.SetTextAt(sides[i].name, decimal(sides[i].value).c_str())) {
                LOG_ERROR(sides[i].failed, path.c_str());
                return kUnexpected;
            }
        }
        // The client frame is loaded as a document of its own and read there, leaving C's cursor
        // and selection, which the enclosing loop walks, untouched.
        _bstr_t frameXml;
        MSXML6StoreBSTR frame;
        if (!C.GetNodeXML(frameXml) || !settings::LoadDocument(frame, frameXml)) {
            LOG_ERROR(u"SetCurrent cannot parse strSettings");
            return kInvalidXml;
        }
        for (const WCHAR *name : {u"Top", u"Left", u"Width", u"Length"}) {
            ContextGuard frameGuard(frame);
            if (!frame.SelectNode(name))
                continue;
            std::u16string mark;
            settings::Attribute(frame, u"OverScan", mark);
            // An unknown OverScan mark leaves the supported side as it is, and no mark writes
            // "Off".
            if (mark != u"" && mark != u"Off" && mark != u"On" && mark != u"Auto")
                continue;
            // Keeps W's cursor on the frame for the next side.
            ContextGuard guard(W);
            if (W.SelectNode(name))
                W.SetAttribute(u"OverScan", mark.empty() ? u"Off" : mark.c_str());
        }
        return kNext;
    });
}

// Three passes run in order: gamma tables, then the matrix, then printer escape strings. The first
// refusing answer ends TableRules.
DWORD CZBRScannerSettingsBase::TableRules(MSXML6StoreBSTR &W, MSXML6StoreBSTR &C)
{
    DWORD answer = forEachSelected(C, u"//Gamma/EightBit", [&]() -> DWORD {
        std::u16string path;
        if (!MatchClientNode(W, C, path))
            return kNext;
        for (const WCHAR *channel : {u"Red", u"Green", u"Blue", u"Gray"}) {
            std::u16string text;
            if (!TextAt(C, channel, text))
                continue;
            // The parsed table is only a check. The client's own text is what gets stored.
            BYTE table[kGammaTableSize];
            // A malformed table refuses the document with kInvalidXmlValue, apart from the codes
            // used for malformed structure.
            if (!ParseGamma(text.c_str(), table)) {
                LOG_ERROR(u"SetCurrent failed to parse %s Gamma table - %s", channel, path.c_str());
                return kInvalidXmlValue;
            }
            if (!W.SetTextAt(channel, text.c_str())) {
                LOG_ERROR(u"SetCurrent failed to set %s Gamma table - %s", channel, path.c_str());
                return kUnexpected;
            }
        }
        return kNext;
    });
    if (answer != kNext)
        return answer;
    answer = forEachSelected(C, u"//Matrix/TwelveBitMatrix", [&]() -> DWORD {
        std::u16string path;
        if (!MatchClientNode(W, C, path))
            return kNext;
        std::u16string text;
        // An empty matrix text keeps the supported text and is not an error.
        if (!settings::NodeText(C, text) || text.empty())
            return kNext;
        WORD matrix[kMatrixWords];
        if (!ParseMatrix(text.c_str(), matrix)) {
            LOG_ERROR(u"SetCurrent failed to parse 3x3 Matrix - %s", path.c_str());
            return kInvalidXmlValue;
        }
        if (!W.SetText(text.c_str())) {
            LOG_ERROR(u"SetCurrent failed to set 3x3 Matrix - %s", path.c_str());
            return kUnexpected;
        }
        return kNext;
    });
    if (answer != kNext)
        return answer;
    // Escape strings are copied without any check of their content; an empty one is skipped.
    return forEachSelected(C, u"//PrinterEscString", [&]() -> DWORD {
        std::u16string path;
        if (!MatchClientNode(W, C, path))
            return kNext;
        std::u16string text;
        if (!settings::NodeText(C, text) || text.empty())
            return kNext;
        if (!W.SetText(text.c_str())) {
            LOG_ERROR(u"SetCurrent failed to PrinterEscString - %s", path.c_str());
            return kUnexpected;
        }
        return kNext;
    });
}

// Never fails. When the node exists in W and is deleted, a clone of the client node is appended;
// otherwise W is left as it is.
void CZBRScannerSettingsBase::StreamOptionRule(MSXML6StoreBSTR &W, MSXML6StoreBSTR &C)
{
    forEachSelected(C, u"//CalyxStreamRequestOption", [&]() -> DWORD {
        std::u16string path;
        if (GetNodeXPath(C, path) && Select(W, path) && W.DeleteNode())
            W.AppendClone(&C);
        return kNext;
    });
}

// Reads from W after RangeRule, so it sees the values just accepted and snapped, not the raw
// client text.
DWORD CZBRScannerSettingsBase::TimeoutRule(MSXML6StoreBSTR &W, MSXML6StoreBSTR &C,
                                           PendingTimeouts &timeouts)
{
    const WCHAR sleepPath[] = u"//SleepTimeout/Range/Value";
    const WCHAR offPath[] = u"//OffTimeout/Range/Value";
    /* Each path is searched once: its text answers both whether it is there and the value. */
    std::u16string text;
    if (TextAt(W, sleepPath, text)) {
        timeouts.sleep = intText(text);
        if (timeouts.sleep < 0) {
            LOG_ERROR(u"SetCurrent failed because cannot find Timeout value in Supported "
                      u"settings");
            return kUnexpected;
        }
        timeouts.haveSleep = true;
    }
    if (TextAt(W, offPath, text)) {
        timeouts.off = intText(text);
        if (timeouts.off < 0) {
            LOG_ERROR(u"SetCurrent failed because cannot find Timeout value in Supported "
                      u"settings");
            return kUnexpected;
        }
        // Example: sleep 30 and off 10 make off 30, written back to W. An off of 0 is kept as it
        // is.
        if (timeouts.haveSleep && timeouts.off > 0 && timeouts.off < timeouts.sleep) {
            timeouts.off = timeouts.sleep;
            W.SetTextAt(offPath, decimal(timeouts.off).c_str());
        }
        timeouts.haveOff = true;
    }
    // A failure to set network data is only logged and does not refuse the document.
    if (m_bNetworkModel && !SetNetworkData(C))
        LOG_ERROR(u"SetCurrent error : cannot set NetworkData value.");
    return kNext;
}

// Runs after the refusal check, so it can only adjust and never refuses.
void CZBRScannerSettingsBase::EjectRule(MSXML6StoreBSTR &W, MSXML6StoreBSTR &C, DWORD &result)
{
    ContextGuard guard(C);
    // Goes on only when at least two DocumentSource items are set. MoveToNextSelected then leaves
    // the cursor on the second one.
    if (!C.SelectNode(u"//Item[@Name=\"DocumentSource\"][@IsSet=\"true\"]")
        || !C.MoveToNextSelected())
        return;
    // When the second set source is not a Feeder, the selection is made again to put the cursor
    // back on the first.
    if (!AttributeIs(C, u"Type", u"Feeder"))
        C.SelectNode(u"//Item[@Name=\"DocumentSource\"][@IsSet=\"true\"]");
    std::u16string eject;
    // Only a chosen source whose current eject direction is exactly "Back" leads to any change.
    if (!TextAt(C, u"EjectDirection/Enum/Value[@IsCurrent=\"true\"]", eject) || eject != u"Back")
        return;
    // Only the first two items of the Tray's eject enum are visited; the third visit stops the
    // loop. Front is made current and Back stops being current, and each change marks the result
    // adjusted.
    int visited = 0;
    forEachSelected(W, u"//Item[@Name=\"DocumentSource\"][@ID=\"Tray\"]/EjectDirection/Enum/*",
                    [&]() -> DWORD {
                        if (visited++ == 2)
                            return kStop;
                        std::u16string value;
                        settings::NodeText(W, value);
                        bool current = AttributeIs(W, u"IsCurrent", u"true");
                        if (value == u"Front" && !current) {
                            W.SetAttribute(u"IsCurrent", u"true");
                            result = kValueAdjusted;
                        } else if (value == u"Back" && current) {
                            W.RemoveAttribute(u"IsCurrent");
                            result = kValueAdjusted;
                        }
                        return kNext;
                    });
}

// Answers kSuccess or kValueAdjusted when the document is committed, and the refusing code
// otherwise.
DWORD CZBRScannerSettingsBase::SetCurrent(const WCHAR *strSettings)
{
    DWORD result = kSuccess;
    FUNC_TRACE(u"SetCurrent");
    FUNC_TRACE_RETURN(SetReturnDWORD, &result);
    MSXML6StoreBSTR &W = m_xmlSupported;
    // The saved cursor is restored only on refusal. On success it is freed and the cursor stays on
    // the root element, as a load would leave it.
    XmlStoreContext *before = W.SaveContext();
    if (!W.SelectNode(u"/*")) {
        W.RestoreContext(before);
        W.FreeContext(before);
        LOG_ERROR(u"SetCurrent cannot parse strXML");
        return result = kUnexpected;
    }
    // Every edit after this mark is recorded, so UndoChanges(start) can take back all of them,
    // those of RemoveModuleItems included.
    size_t start = W.BeginChanges();
    /* A refused document takes back every edit, so the supported document stays as it was. */
    auto refuse = [&](DWORD code) {
        W.UndoChanges(start);
        W.RestoreContext(before);
        W.FreeContext(before);
        W.EndChanges();
        return result = code;
    };
    RemoveModuleItems(W);
    MSXML6StoreBSTR C;
    if (!settings::LoadDocument(C, strSettings)) {
        LOG_ERROR(u"SetCurrent cannot parse strSettings");
        return refuse(kInvalidXml);
    }
    PendingTimeouts timeouts;
    // Must run before the rules, because FrameRule needs the counts from before any edit.
    SourceCounts sourcesBefore = CountSetImageSources(W, C);
    // Order matters: EnumRule sets the current resolution that FrameRule reads, and RangeRule
    // snaps the time-outs that TimeoutRule reads. result collects adjustments, while the return
    // value is a failure.
    DWORD failure = EnumRule(W, C, result);
    if (!failure)
        failure = ListRule(W, C);
    if (!failure)
        failure = RangeRule(W, C, result);
    if (!failure)
        failure = FrameRule(W, C, sourcesBefore, result);
    if (!failure)
        failure = TableRules(W, C);
    if (!failure) {
        StreamOptionRule(W, C);
        failure = TimeoutRule(W, C, timeouts);
    }
    // StreamOptionRule and the edits of every rule that already ran are taken back as well.
    if (failure)
        return refuse(failure);
    EjectRule(W, C, result);

    /* The edited document, settled by BuildCurrent as its text would load and with the cursor
     * where a load leaves it, is the new supported document once its current document
     * converted. */
    W.SelectNode(u"/*");
    // BuildCurrent failing is the last point where the call can still be refused; after it the
    // edits are kept.
    platform::UniqueBstr current;
    if (!BuildCurrent(current)) {
        LOG_ERROR(u"SetCurrent failed because UpdateCurrent() failed");
        return refuse(kUnexpected);
    }
    // Commit: the saved cursor is no longer needed and the recorded changes are closed.
    W.FreeContext(before);
    W.EndChanges();
    m_bstrCurrent = std::move(current);
    // Recorded only now, so a refused call never changes the device's time-outs.
    if (timeouts.haveSleep)
        SetSleepTimeout(timeouts.sleep);
    if (timeouts.haveOff)
        SetOffTimeout(timeouts.off);
    return result;
}
