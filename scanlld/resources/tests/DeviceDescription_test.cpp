/*
 * The device description as the driver finds it: resource XML/110 of this program, embedded
 * by scanlld_add_device_description() and read through the XML store. Checked: the embedded
 * form, the invariants its readers rely on (one current value per Enum, Range values on their
 * grid, gamma and matrix texts in the form their parsers read, item IDs and node paths that
 * address one node), the content and order of this model's description, and the paths that
 * the driver and its clients select.
 */
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/module/resource.h"
#include "platform/text/utf.h"

#include "foundation/xmlstore/MSXML6StoreBSTR.h"

namespace {

using Strings = std::vector<std::u16string>;

// An empty _bstr_t may hold a null pointer, so a zero length maps straight to an empty string
// instead of building one from that pointer.
std::u16string str(const _bstr_t &text)
{
    return text.length() ? std::u16string(static_cast<const WCHAR *>(text), text.length())
                         : std::u16string();
}

// UTF-8 form, used only for test messages and comparisons of joined lists.
std::string narrow(std::u16string_view text)
{
    return platform::toUtf8(text);
}

// Puts the separator only between parts; a leading empty part adds nothing, so {"", "b"} joined
// with " " gives "b", while {"a", "b"} gives "a b".
std::u16string joined(const Strings &parts, std::u16string_view separator)
{
    std::u16string text;
    for (const auto &part : parts) {
        if (!text.empty())
            text += separator;
        text += part;
    }
    return text;
}

// Lists are compared as one space-joined string, so a failing EXPECT_EQ prints the whole list in
// order.
std::string narrow(const Strings &texts)
{
    return narrow(joined(texts, u" "));
}

// Looks up resource 110 of type "XML" in the running program; an empty view means the resource is
// missing, which callers test with empty() or size().
std::string_view resourceBytes()
{
    const HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(110), u"XML");
    if (!found)
        return {};
    // The view points into the resource data returned by LockResource; nothing is copied.
    const auto *data = static_cast<const char *>(LockResource(LoadResource(nullptr, found)));
    return {data, SizeofResource(nullptr, found)};
}

/* The resource's text behind its byte-order mark. */
std::u16string resourceText()
{
    // Reads the bytes as little-endian UTF-16 after the two-byte mark, so the pair 0x3C 0x00
    // becomes '<'; a missing resource gives an empty text.
    const std::string_view bytes = resourceBytes();
    std::u16string text;
    // Starting at 2 skips the byte-order mark, and the i + 1 bound drops a trailing odd byte.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i])
                                             | static_cast<uint8_t>(bytes[i + 1]) << 8));
    }
    return text;
}

/* The attributes of the settings vocabulary; the store reads attributes by name only. */
const char16_t *const kAttributeNames[] = {
    u"Name",       u"ID",        u"Type",      u"Usage",    u"IsSet",          u"IsSetByDefault",
    u"IsSelected", u"IsCurrent", u"IsDefault", u"Priority", u"Background",     u"BitDepth",
    u"Minimum",    u"Maximum",   u"Step",      u"Default",  u"DependsOnValue", u"Scope",
    u"ModuleID",   u"OverScan",
};

/* One element as the store shows it, with the absolute path that the settings code builds
 * for it: element names, each with its ID and DependsOnValue predicates. */
struct Element {
    // The node name as the store reports it, such as "Item" or "Value".
    std::u16string name;
    // Absolute path built by readElement, such as /Scanner/DocumentSources/List/Item[@ID="ADF"].
    std::u16string path;
    // Holds only attributes named in kAttributeNames, since the store offers no way to list them;
    // any other attribute is invisible here.
    std::map<std::u16string, std::u16string> attributes;
    // The text as the store's GetText returns it, which the tests compare with the texts of leaf
    // elements.
    std::u16string text;
    // Counts direct comment children only, not comments deeper down.
    int comments = 0;
    // Set by link after the whole tree is built, because children are moved while readElement
    // returns them by value and any earlier address would dangle.
    const Element *parent = nullptr;
    std::vector<Element> children;

    // Returns nullopt for an absent attribute, so absence stays distinct from an empty value.
    std::optional<std::u16string> attribute(const std::u16string &key) const
    {
        const auto found = attributes.find(key);
        if (found == attributes.end())
            return std::nullopt;
        return found->second;
    }

    // All direct children of that name, in document order; repeated names such as several
    // Brightness controls all appear.
    std::vector<const Element *> named(std::u16string_view childName) const
    {
        std::vector<const Element *> found;
        for (const auto &child : children) {
            if (child.name == childName)
                found.push_back(&child);
        }
        return found;
    }

    /* The element at a path of child names below this one; null when there is none. */
    const Element *at(std::u16string_view relative) const
    {
        // Walks one name per slash and takes the first matching child at each step, so
        // "Range/Value" gives the first Value of the first Range; an empty path returns this
        // element, and any missing step gives null.
        const Element *node = this;
        while (node && !relative.empty()) {
            const size_t slash = relative.find(u'/');
            const auto step = relative.substr(0, slash);
            const auto found = node->named(step);
            node = found.empty() ? nullptr : found.front();
            relative = slash == relative.npos ? u"" : relative.substr(slash + 1);
        }
        return node;
    }

    // Names of the direct children in document order, used for order checks such as "Top Left
    // Width Length".
    Strings childNames() const
    {
        Strings names;
        for (const auto &child : children)
            names.push_back(child.name);
        return names;
    }

    /* The nearest enclosing element of this name. */
    const Element *enclosing(std::u16string_view ancestorName) const
    {
        // Starts at the parent, so the element itself never counts; returns null when no ancestor
        // has that name.
        const Element *node = parent;
        while (node && node->name != ancestorName)
            node = node->parent;
        return node;
    }
};

// Reads the store's current node and its subtree recursively; on return the store's cursor is back
// on that same node, which the caller's MoveToNextSibling loop depends on.
Element readElement(MSXML6StoreBSTR &store, const std::u16string &parentPath)
{
    Element element;
    _bstr_t value;
    // The node name must be readable; a failure is recorded but reading continues.
    EXPECT_TRUE(store.GetNodeName(value));
    element.name = str(value);
    // Each known attribute is queried by name and kept only when present.
    for (const char16_t *key : kAttributeNames) {
        if (store.GetAttribute(key, value))
            element.attributes[key] = str(value);
    }
    if (store.GetText(value))
        element.text = str(value);
    // The root is read with an empty parent path, so it becomes "/Scanner"; a child adds "/" and
    // its own name.
    element.path = parentPath + u"/" + element.name;
    // ID comes before DependsOnValue, giving paths such as .../Brightness[@DependsOnValue="Red"]
    // that match the ones the settings code builds.
    for (const std::u16string key : {u"ID", u"DependsOnValue"}) {
        if (const auto found = element.attribute(key)) {
            element.path += u"[@";
            element.path += key + u"=\"" + *found + u"\"]";
        }
    }

    // With no children the cursor never moves, so no MoveToParent is needed.
    if (store.MoveToFirstChild()) {
        do {
            EXPECT_TRUE(store.GetNodeName(value));
            // Comments are only counted, text nodes are skipped because GetText already read the
            // text, and any other node becomes a child element.
            if (value == u"#comment")
                ++element.comments;
            else if (value != u"#text")
                element.children.push_back(readElement(store, element.path));
        } while (store.MoveToNextSibling());
        // Returns the cursor from the last child to this element, so the caller continues among
        // this element's siblings.
        EXPECT_TRUE(store.MoveToParent());
    }
    return element;
}

// Runs once on the finished tree, which is never changed afterwards, so the parent pointers and
// the entries of all stay valid; all lists the elements in document order, parents before their
// children.
void link(Element &element, std::vector<const Element *> &all)
{
    all.push_back(&element);
    for (auto &child : element.children) {
        child.parent = &element;
        link(child, all);
    }
}

/* A decimal text ("12", "0.5") in millionths; nullopt for anything else. */
std::optional<int64_t> millionths(std::u16string_view text)
{
    // Fixed-point form keeps the grid checks exact: "0.5" gives scale 100000 and fraction 500000,
    // so 500000, and "4.0" gives 4000000. A sign, a leading dot, an exponent, or any other
    // character gives nullopt.
    int64_t whole = 0;
    size_t i = 0;
    // At most 12 integer digits are read; a thirteenth digit stops the loop and then fails the
    // end-of-text check.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && i < 12; ++i)
        whole = whole * 10 + (text[i] - u'0');
    if (i == 0)
        return std::nullopt;
    int64_t fraction = 0;
    int64_t scale = 1000000;
    if (i < text.size() && text[i] == u'.') {
        const size_t start = ++i;
        // At most 6 fraction digits; each lowers the scale by ten, so a seventh digit is left over
        // and fails the end-of-text check.
        for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && i - start < 6; ++i) {
            scale /= 10;
            fraction += (text[i] - u'0') * scale;
        }
        // A dot with no digit after it, as in "5.", is rejected.
        if (i == start)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    return whole * 1000000 + fraction;
}

/* The values of a gamma or matrix text, or why it cannot be read. */
struct Tokens {
    // One value per token, in text order; only complete when error is empty.
    std::vector<int> values;
    // Empty on success; otherwise names the first failure for the test message.
    std::string error;
};

/* Reads count tokens of "0x" and `digits` upper-case hex digits, one blank apart, from the
 * text as the driver's parsers normalise it: line breaks (and tabs, unless kept) become
 * blanks, runs of blanks one blank. The text must be at least minimumLength long, as the
 * parsers demand, and hold nothing else. */

Tokens readTokens(std::u16string_view text, bool keepTabs, size_t digits, size_t count,
                  size_t minimumLength)
{
    // Line breaks, and tabs unless keepTabs, become blanks, and each run of blanks collapses to
    // one; a single leading or trailing blank stays and later fails the length or token check.
    std::u16string normal;
    for (char16_t c : text) {
        if (c == u'\r' || c == u'\n' || (c == u'\t' && !keepTabs))
            c = u' ';
        if (c == u' ' && !normal.empty() && normal.back() == u' ')
            continue;
        normal.push_back(c);
    }
    Tokens tokens;
    // The length floor is checked first, as the parsers do, before the exact token layout is
    // examined.
    if (normal.size() < minimumLength) {
        tokens.error = "normalised length " + std::to_string(normal.size());
        return tokens;
    }
    // A token takes "0x", the digits and one blank: gamma uses 2 digits, so 5 characters and 256 *
    // 5 - 1 = 1279 in all; the matrix uses 3 digits, so 6 characters and 9 * 6 - 1 = 53.
    const size_t stride = 2 + digits + 1;
    if (normal.size() != count * stride - 1) {
        tokens.error = "text of " + std::to_string(normal.size()) + " characters, not "
            + std::to_string(count) + " tokens";
        return tokens;
    }
    for (size_t i = 0; i < count; ++i) {
        const auto token = std::u16string_view(normal).substr(i * stride, 2 + digits);
        // The last token has no blank after it, so only the earlier ones are checked for a
        // separator.
        bool good = token.starts_with(u"0x")
            && (i + 1 == count || normal[i * stride + 2 + digits] == u' ');
        int value = 0;
        // Only upper-case hex digits count, so "0x0a" is rejected; the value built from a bad
        // character is never used, since the loop stops and an error is returned.
        for (size_t k = 2; good && k < token.size(); ++k) {
            const char16_t c = token[k];
            good = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
            value = value * 16 + (c <= u'9' ? c - u'0' : c - u'A' + 10);
        }
        if (!good) {
            tokens.error = "bad token " + std::to_string(i) + ": " + narrow(token);
            return tokens;
        }
        tokens.values.push_back(value);
    }
    return tokens;
}

// Counts every node the XPath selects; it leaves the store's selection exhausted, so callers
// select again before reading a node.
int countSelected(MSXML6StoreBSTR &store, const std::u16string &xpath)
{
    int count = 0;
    for (bool more = store.SelectNode(xpath.c_str()); more; more = store.MoveToNextSelected())
        ++count;
    return count;
}

// The texts of the Enum's Value children in document order; an empty list when the owner is null
// or has no Enum.
Strings enumValues(const Element *owner)
{
    Strings values;
    if (const Element *list = owner ? owner->at(u"Enum") : nullptr) {
        for (const auto &value : list->children)
            values.push_back(value.text);
    }
    return values;
}

// Returns the first value marked IsCurrent="true"; "(none)" stands in when there is no Enum or no
// mark, so a failing check prints it.
std::u16string currentValue(const Element *owner)
{
    if (const Element *list = owner ? owner->at(u"Enum") : nullptr) {
        for (const auto &value : list->children) {
            if (value.attribute(u"IsCurrent") == u"true")
                return value.text;
        }
    }
    return u"(none)";
}

/* Minimum, Maximum, Step, Default and the value of a Range. */
Strings rangeOf(const Element *owner)
{
    // Yields Minimum, Maximum, Step and Default, then the current text, such as "1 255 1 30 30"; a
    // missing attribute shows as "(none)" and a missing Range as "(no range)".
    const Element *value = owner ? owner->at(u"Range/Value") : nullptr;
    if (!value)
        return {u"(no range)"};
    Strings fields;
    for (const auto *key : {u"Minimum", u"Maximum", u"Step", u"Default"})
        fields.push_back(value->attribute(key).value_or(u"(none)"));
    fields.push_back(value->text);
    return fields;
}

// Each test gets a fresh store loaded from the resource text, plus the tree read from /Scanner and
// the flat list of its elements.
class DeviceDescription : public testing::Test
{
protected:
    void SetUp() override
    {
        text_ = resourceText();
        // An ASSERT in SetUp ends the test before its body runs, so no test works on an empty
        // document.
        ASSERT_FALSE(text_.empty()) << "resource XML/110 is missing";
        ASSERT_TRUE(store_.LoadXML(text_.c_str()));
        // readElement reads the node under the cursor, so the cursor must rest on the root first.
        ASSERT_TRUE(store_.SelectNode(u"/Scanner"));
        root_ = readElement(store_, u"");
        link(root_, all_);
    }

    // Searches the whole tree in document order, at any depth.
    std::vector<const Element *> elementsNamed(std::u16string_view name) const
    {
        std::vector<const Element *> found;
        for (const Element *element : all_) {
            if (element->name == name)
                found.push_back(element);
        }
        return found;
    }

    /* The stream items, with the type and document source of each. */
    struct Stream {
        // The Item whose Name is Stream.
        const Element *item;
        std::u16string type;
        // True when the document source above the stream has Type ADF.
        bool adf;
    };

    // The document source is taken as the parent of the stream's nearest ImageSources ancestor,
    // the Item that owns that ImageSources.
    std::vector<Stream> streams() const
    {
        std::vector<Stream> found;
        for (const Element *item : elementsNamed(u"Item")) {
            if (item->attribute(u"Name") != u"Stream")
                continue;
            const Element *source = item->enclosing(u"ImageSources")->parent;
            found.push_back({item, item->attribute(u"Type").value_or(u""),
                             source->attribute(u"Type") == u"ADF"});
        }
        return found;
    }

    // The decoded resource text, kept for tests that search the raw markup.
    std::u16string text_;
    MSXML6StoreBSTR store_;
    // The element tree read in SetUp; the pointers in all_ point into it.
    Element root_;
    // Every element in document order, filled by link.
    std::vector<const Element *> all_;
};

// Checks that the resource holds an even number of bytes, starts with the FF FE mark, and decodes
// to exactly the master file read as UTF-8.
TEST(DeviceDescriptionResource, IsTheMasterInUtf16LeBehindOneByteOrderMark)
{
    const std::string_view bytes = resourceBytes();
    ASSERT_GE(bytes.size(), 2u) << "resource XML/110 is missing";
    EXPECT_EQ(bytes.size() % 2, 0u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");

    // The master path comes from the build as DEVICE_DESCRIPTION_MASTER; it is read in binary mode
    // so the bytes are not altered.
    std::ifstream master(DEVICE_DESCRIPTION_MASTER, std::ios::binary);
    ASSERT_TRUE(master) << DEVICE_DESCRIPTION_MASTER;
    const std::string utf8 {std::istreambuf_iterator<char>(master),
                            std::istreambuf_iterator<char>()};
    const std::u16string text = resourceText();
    // Compares code unit by code unit, so any change in line endings or characters fails.
    EXPECT_TRUE(text == platform::toUtf16(utf8)) << "the resource is the master, unit by unit";
    EXPECT_TRUE(text.starts_with(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<!--"));
    // Only the leading mark may exist; resourceText already skipped it.
    EXPECT_EQ(text.find(u'\uFEFF'), text.npos) << "a second mark";
    EXPECT_EQ(text.find(u'\0'), text.npos);
    // A tab in a matrix text would not become a blank, because the matrix parser keeps tabs.
    EXPECT_EQ(text.find(u'\t'), text.npos) << "tabs would break the matrix texts' spacing";
}

/* Namespaces and quoting are invisible to the store's readers, so they are checked on the
 * text: xmlns="" stands on exactly these elements, and both quote styles occur. */
TEST(DeviceDescriptionResource, EmptyNamespaceDeclarationsAndQuoteStyles)
{
    const std::u16string text = resourceText();
    Strings declaredOn;
    // The element name is the text between the nearest '<' before the declaration and the
    // declaration itself, as in "<Indicators xmlns=\"\">" giving "Indicators".
    for (size_t at = text.find(u" xmlns"); at != text.npos; at = text.find(u" xmlns", at + 1)) {
        const size_t open = text.rfind(u'<', at);
        declaredOn.push_back(text.substr(open + 1, at - open - 1));
        // Ten units cover the declaration with an empty value and the closing '>', so each
        // declaration must be empty and the last thing in its tag.
        EXPECT_TRUE(text.substr(at, 10) == u" xmlns=\"\">") << narrow(declaredOn.back());
    }
    EXPECT_EQ(narrow(declaredOn), "Indicators Buttons DocumentSourceModes DocumentSources Sensors");
    // A double-quoted attribute value and a single-quoted one must both occur.
    EXPECT_NE(text.find(u"=\"ADF\""), text.npos);
    EXPECT_NE(text.find(u"='DocumentSource'"), text.npos);
}

// XPath selection and the element tree must agree: the ADF comes first, then the Flatbed, each set
// by default and with priority 0 and 1.
TEST_F(DeviceDescription, DocumentSourcesAreTheAdfThenTheFlatbed)
{
    Strings types;
    for (bool more = store_.SelectNode(u"//Item[@Name=\"DocumentSource\"]"); more;
         more = store_.MoveToNextSelected()) {
        _bstr_t type;
        EXPECT_TRUE(store_.GetAttribute(u"Type", type));
        types.push_back(str(type));
    }
    EXPECT_EQ(narrow(types), "ADF Flatbed");

    const Element *sources = root_.at(u"DocumentSources/List");
    ASSERT_NE(sources, nullptr);
    ASSERT_EQ(sources->children.size(), 2u);
    const struct {
        const char16_t *id;
        const char16_t *priority;
    } expected[] = {{u"ADF", u"0"}, {u"Flatbed", u"1"}};
    for (size_t i = 0; i < 2; ++i) {
        const Element &source = sources->children[i];
        SCOPED_TRACE(narrow(source.path));
        EXPECT_EQ(source.attribute(u"ID"), expected[i].id);
        // Type must equal the ID for both sources.
        EXPECT_EQ(source.attribute(u"Type"), expected[i].id);
        EXPECT_EQ(source.attribute(u"IsSet"), u"true");
        EXPECT_EQ(source.attribute(u"IsSetByDefault"), u"true");
        EXPECT_EQ(source.attribute(u"Priority"), expected[i].priority);
    }
}

/* The Enum rule puts the default in place when a client names no current value, so every
 * Enum needs both marks; this document is the factory state, so they coincide. */
TEST_F(DeviceDescription, EveryEnumHasOneCurrentValueThatIsAlsoItsDefault)
{
    // Each Enum must hold only childless Value elements with distinct, non-empty texts.
    const auto enums = elementsNamed(u"Enum");
    ASSERT_FALSE(enums.empty());
    for (const Element *list : enums) {
        SCOPED_TRACE(narrow(list->path));
        EXPECT_FALSE(list->children.empty());
        EXPECT_EQ(list->comments, 0);
        int current = 0;
        int defaults = 0;
        std::set<std::u16string> texts;
        for (const auto &value : list->children) {
            EXPECT_EQ(value.name, u"Value");
            EXPECT_TRUE(value.children.empty());
            EXPECT_FALSE(value.text.empty());
            EXPECT_TRUE(texts.insert(value.text).second)
                << "the Enum rule could never choose a second " << narrow(value.text);
            const bool isCurrent = value.attribute(u"IsCurrent") == u"true";
            const bool isDefault = value.attribute(u"IsDefault") == u"true";
            current += isCurrent;
            defaults += isDefault;
            EXPECT_EQ(isCurrent, isDefault) << narrow(value.text);
            // Exactly IsCurrent and IsDefault on the current value, and none of the known
            // attributes on any other value.
            EXPECT_EQ(value.attributes.size(), isCurrent ? 2u : 0u) << narrow(value.text);
        }
        // Exactly one current and one default mark per Enum.
        EXPECT_EQ(current, 1);
        EXPECT_EQ(defaults, 1);
    }
}

TEST_F(DeviceDescription, EveryRangeValueAndDefaultLieOnTheGrid)
{
    const auto ranges = elementsNamed(u"Range");
    ASSERT_FALSE(ranges.empty());
    for (const Element *range : ranges) {
        SCOPED_TRACE(narrow(range->path));
        EXPECT_EQ(range->comments, 0);
        // A Range must have exactly one child, a Value, which carries all the numbers.
        ASSERT_EQ(narrow(range->childNames()), "Value");
        const Element &value = range->children.front();
        const auto lo = millionths(value.attribute(u"Minimum").value_or(u""));
        const auto hi = millionths(value.attribute(u"Maximum").value_or(u""));
        const auto step = millionths(value.attribute(u"Step").value_or(u""));
        const auto def = millionths(value.attribute(u"Default").value_or(u""));
        const auto current = millionths(value.text);
        // Every number must parse, or the grid checks below would be meaningless.
        ASSERT_TRUE(lo && hi && step && def && current);
        ASSERT_GT(*step, 0);
        ASSERT_LE(*lo, *hi);
        EXPECT_EQ((*hi - *lo) % *step, 0) << "the Maximum is on the grid";
        for (const int64_t v : {*current, *def}) {
            EXPECT_TRUE(*lo <= v && v <= *hi) << v;
            // Each of the current value and the default must be a whole number of steps above the
            // Minimum.
            EXPECT_EQ((v - *lo) % *step, 0) << v;
        }
    }
}

TEST_F(DeviceDescription, EveryListItemHasNameTypeAndAnIdOfItsOwn)
{
    std::map<std::u16string, std::u16string> idPaths;
    for (const Element *list : elementsNamed(u"List")) {
        SCOPED_TRACE(narrow(list->path));
        EXPECT_FALSE(list->children.empty());
        EXPECT_EQ(list->comments, 0);
        for (const auto &item : list->children) {
            EXPECT_EQ(item.name, u"Item");
            EXPECT_TRUE(item.attribute(u"Name") && item.attribute(u"Type")) << narrow(item.path);
            const auto id = item.attribute(u"ID");
            ASSERT_TRUE(id) << narrow(item.path);
            // emplace keeps the first path for an ID and returns it, so a repeated ID reports both
            // places.
            const auto [previous, fresh] = idPaths.emplace(*id, item.path);
            EXPECT_TRUE(fresh) << "ID " << narrow(*id) << " also on " << narrow(previous->second);
        }
    }
    // The total number of list items across all Lists, each with its own ID.
    EXPECT_EQ(idPaths.size(), 27u);
}

/* The settings code addresses a node by its path of names, IDs and DependsOnValue; only the
 * values of an Enum may share one. */
TEST_F(DeviceDescription, NodePathsAddressOneNodeOutsideEnums)
{
    std::set<std::u16string> paths;
    for (const Element *element : all_) {
        // Values of one Enum all share the path .../Enum/Value, so they are skipped.
        if (element->parent && element->parent->name == u"Enum")
            continue;
        EXPECT_TRUE(paths.insert(element->path).second) << narrow(element->path);
    }
}

/* Pruning empties Indicators, Buttons, Sensors and Controls; a comment in them would keep
 * them alive in the current document. */
TEST_F(DeviceDescription, CommentsStayOutOfContainersThatPruningEmpties)
{
    // The walk includes the element itself, so a container of those names and everything inside it
    // must have no comments.
    for (const Element *element : all_) {
        for (const Element *node = element; node; node = node->parent) {
            if (node->name == u"Indicators" || node->name == u"Buttons" || node->name == u"Sensors"
                || node->name == u"Controls") {
                EXPECT_EQ(element->comments, 0) << narrow(element->path);
            }
        }
    }
    // A comment must stand directly before the root element.
    EXPECT_NE(text_.find(u"-->\n<Scanner"), text_.npos) << "a comment before the root";
}

/* Each table parses as the driver's gamma parser reads it: 256 tokens "0x%2X" five
 * characters apart, longer than 1278 characters, with the text starting at the tag. */
TEST_F(DeviceDescription, GammaTablesAreIdentityTablesInTheParsersForm)
{
    int tables = 0;
    // Each child of EightBit, whether Red, Green, Blue or Gray, is one table.
    for (bool more = store_.SelectNode(u"//Gamma/EightBit/*"); more;
         more = store_.MoveToNextSelected(), ++tables) {
        _bstr_t name;
        _bstr_t xml;
        _bstr_t text;
        ASSERT_TRUE(store_.GetNodeName(name) && store_.GetNodeXML(xml) && store_.GetText(text));
        SCOPED_TRACE(narrow(str(name)) + " table " + std::to_string(tables));
        // The markup must start with the tag and then "0x00 0x01" at once, with no blank or line
        // break before the first token.
        const std::u16string opening = str(name) + u">0x00 0x01";
        EXPECT_TRUE(str(xml).starts_with(u'<') && str(xml).substr(1).starts_with(opening));
        EXPECT_GT(text.length(), 1278u);
        // 1279 is both the parsers' floor and the exact length of 256 tokens five apart, and each
        // value must equal its index.
        const Tokens tokens = readTokens(str(text), false, 2, 256, 1279);
        ASSERT_EQ(tokens.error, "");
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(tokens.values[i], i);
    }
    // Three tables for each of the 3 colour streams and one Gray table for each of the 6 others.
    EXPECT_EQ(tables, 3 * 3 + 6) << "red, green and blue for colour, gray for the others";
}

/* As the matrix parser reads it: nine tokens "0x%3X" six characters apart, at least 53
 * characters, tabs kept. */
TEST_F(DeviceDescription, MatricesAreIdentityMatricesInTheParsersForm)
{
    int matrices = 0;
    for (bool more = store_.SelectNode(u"//Matrix/TwelveBitMatrix"); more;
         more = store_.MoveToNextSelected(), ++matrices) {
        _bstr_t xml;
        _bstr_t text;
        ASSERT_TRUE(store_.GetNodeXML(xml) && store_.GetText(text));
        // The markup must start with the tag followed directly by the first token, 0x400.
        EXPECT_TRUE(str(xml).starts_with(u"<TwelveBitMatrix>0x400 "));
        // Tabs are kept for the matrix, so a tab would fail the token layout; 53 = 9 * 6 - 1.
        const Tokens tokens = readTokens(str(text), true, 3, 9, 53);
        ASSERT_EQ(tokens.error, "");
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(tokens.values[i], i % 4 == 0 ? 0x400 : 0) << i;
    }
    EXPECT_EQ(matrices, 9);
}

// Fallbacks of -1 make a missing attribute or text show as -1 instead of passing; the node text
// must equal the Default.
TEST_F(DeviceDescription, PowerTimeoutRanges)
{
    const struct {
        const char16_t *path;
        const char *minimum, *maximum, *def;
    } cases[] = {
        {u"//HardwareSettings/SleepTimeout/Range/Value", "1", "240", "15"},
        {u"//HardwareSettings/OffTimeout/Range/Value", "0", "4320", "0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(narrow(c.path));
        // Exactly one match is required first, since SelectNode would quietly take the first of
        // several.
        ASSERT_EQ(countSelected(store_, c.path), 1);
        ASSERT_TRUE(store_.SelectNode(c.path));
        EXPECT_EQ(store_.GetAttributeInt(u"Minimum", -1), std::stoi(c.minimum));
        EXPECT_EQ(store_.GetAttributeInt(u"Maximum", -1), std::stoi(c.maximum));
        EXPECT_EQ(store_.GetAttributeInt(u"Default", -1), std::stoi(c.def));
        EXPECT_EQ(store_.GetAttributeInt(u"Step", -1), 1);
        EXPECT_EQ(store_.GetInt(-1), std::stoi(c.def));
    }
}

// The root's name and the order of its children are fixed, as is the content of the indicator,
// buttons and mode lists.
TEST_F(DeviceDescription, TopLevelContentInOrder)
{
    EXPECT_EQ(root_.attribute(u"Name"), u"Damsur Orbit Scanner");
    EXPECT_EQ(narrow(root_.childNames()),
              "Indicators Buttons DocumentSourceModes SupportedLanguages HardwareSettings "
              "DocumentSourceSettingsMode DocumentSources");

    const Element *indicator = root_.at(u"Indicators/List/Item");
    ASSERT_NE(indicator, nullptr);
    // Comparing the whole map also fails on any extra known attribute.
    EXPECT_EQ(indicator->attributes,
              (std::map<std::u16string, std::u16string> {
                  {u"Name", u"Indicator"}, {u"Type", u"Segment"}, {u"ID", u"Segment1"}}));

    const Element *buttons = root_.at(u"Buttons/List");
    ASSERT_NE(buttons, nullptr);
    Strings buttonItems;
    for (const auto &button : buttons->children) {
        // Each button is recorded as "ID:Type", followed by its events in the same form, so order
        // and nesting are both checked.
        buttonItems.push_back(
            joined({button.attributes.at(u"ID"), button.attributes.at(u"Type")}, u":"));
        EXPECT_EQ(button.attribute(u"Name"), u"Button");
        const Element *events = button.at(u"Events/List");
        ASSERT_NE(events, nullptr);
        for (const auto &event : events->children) {
            EXPECT_EQ(event.attribute(u"Name"), u"Event");
            buttonItems.push_back(
                joined({event.attributes.at(u"ID"), event.attributes.at(u"Type")}, u":"));
        }
    }
    EXPECT_EQ(narrow(buttonItems),
              "Button2:Simplex Long1:Long Short1:Up "
              "Button3:Duplex Long2:Long Short2:Up");

    EXPECT_EQ(narrow(enumValues(root_.at(u"DocumentSourceModes"))),
              "FixedMultiSource SingleSource");
    EXPECT_EQ(currentValue(root_.at(u"DocumentSourceModes")), u"FixedMultiSource");
    // The SupportedLanguages text is compared as a whole.
    EXPECT_EQ(root_.at(u"SupportedLanguages")->text, u"BREFIGSWCKT");
    EXPECT_EQ(narrow(enumValues(root_.at(u"DocumentSourceSettingsMode"))),
              "ClosestMatch Independant");
    EXPECT_EQ(currentValue(root_.at(u"DocumentSourceSettingsMode")), u"ClosestMatch");
}

// Each listed leaf must be childless with exactly this text; SleepTimeout and OffTimeout come
// first and PowerSupply last, in the order checked by the childNames comparison.
TEST_F(DeviceDescription, HardwareSettingsPlaceholders)
{
    const Element *settings = root_.at(u"HardwareSettings");
    ASSERT_NE(settings, nullptr);
    const std::pair<const char16_t *, const char16_t *> leaves[] = {
        {u"VendorName", u"Pelmora"},
        {u"ModelID", u"PQMT"},
        {u"ScannerModel", u"Orbit Scanner"},
        {u"SerialNumber", u"0000000000000"},
        {u"FirmwareVersion", u"1.0"},
        {u"DriverVersion", u"1.0"},
        {u"TWAINDSVersion", u"1.0"},
        {u"DateOfManufacture", u"2010 12 28"},
        {u"DateOfFirstScan", u"2010 12 28"},
        {u"SeparationRollerScanCount", u"0"},
        {u"RollerScanCount", u"0"},
        {u"ADFSimplexCount", u"0"},
        {u"ADFDuplexCount", u"0"},
        {u"ADFMultifeedCount", u"0"},
        {u"ADFJamCount", u"0"},
        {u"FrontBackground", u"0"},
        {u"BackBackground", u"0"},
        {u"CanUpdateFirmware", u"0"},
        {u"DefaultFirmwareVersion", u"0.12"},
    };
    Strings expectedNames = {u"SleepTimeout", u"OffTimeout"};
    for (const auto &[name, text] : leaves) {
        expectedNames.push_back(name);
        const Element *leaf = settings->at(name);
        ASSERT_NE(leaf, nullptr) << narrow(name);
        EXPECT_TRUE(leaf->children.empty()) << narrow(name);
        EXPECT_EQ(leaf->text, text) << narrow(name);
    }
    expectedNames.push_back(u"PowerSupply");
    EXPECT_EQ(narrow(settings->childNames()), narrow(expectedNames));
    EXPECT_EQ(narrow(enumValues(settings->at(u"PowerSupply"))), "External");
    // These names must not occur anywhere in the document.
    for (const char16_t *absent : {u"PadScanCount", u"ADFCount", u"FlatbedScanCount",
                                   u"ProductName", u"VendorID", u"ClearRollerScanCount"}) {
        EXPECT_EQ(countSelected(store_, u"//" + std::u16string(absent)), 0) << narrow(absent);
    }
}

TEST_F(DeviceDescription, DocumentSourceContentInOrder)
{
    // Index 0 and 1 rely on the ADF-then-Flatbed order checked in
    // DocumentSourcesAreTheAdfThenTheFlatbed.
    const Element *adf = root_.at(u"DocumentSources/List")->named(u"Item")[0];
    const Element *flatbed = root_.at(u"DocumentSources/List")->named(u"Item")[1];
    EXPECT_EQ(narrow(adf->childNames()),
              "Sensors LengthDetection FeederType FeederAlignment LongLengthEnabled Limits "
              "OpticalResolution OperatingModes Controls ImageSourceSettingsMode DuplexType "
              "AutoFeed ImageSources");
    EXPECT_EQ(narrow(flatbed->childNames()),
              "Limits OpticalResolution OperatingModes Controls ImageSourceSettingsMode "
              "ImageSources");

    const struct {
        const Element *owner;
        const char16_t *path;
        const char *values;
        const char16_t *current;
    } enums[] = {
        {adf, u"LengthDetection", "On Off", u"On"},
        {adf, u"FeederType", "General", u"General"},
        {adf, u"FeederAlignment", "Center", u"Center"},
        {adf, u"LongLengthEnabled", "Off On", u"Off"},
        {adf, u"OperatingModes", "Continuous Single", u"Continuous"},
        {adf, u"ImageSourceSettingsMode", "ClosestMatch", u"ClosestMatch"},
        {adf, u"AutoFeed/IsEnabled", "Off On", u"On"},
        {flatbed, u"OperatingModes", "Single", u"Single"},
        {flatbed, u"ImageSourceSettingsMode", "ClosestMatch", u"ClosestMatch"},
    };
    for (const auto &e : enums) {
        SCOPED_TRACE(narrow(e.owner->path) + "/" + narrow(e.path));
        EXPECT_EQ(narrow(enumValues(e.owner->at(e.path))), e.values);
        EXPECT_EQ(currentValue(e.owner->at(e.path)), e.current);
    }
    // The AutoFeed timeout fields are Minimum, Maximum, Step, Default and the current text, in
    // that order.
    EXPECT_EQ(narrow(rangeOf(adf->at(u"AutoFeed/Timeout"))), "1 255 1 30 30");
    EXPECT_EQ(adf->at(u"DuplexType")->text, u"SinglePass");

    const struct {
        const Element *source;
        const char *limits;
        const char *controls;
        const char *sensors;
    } sources[] = {
        {adf,
         "Width=8500 Length=14000 LongLength=118000 MinWidth=3000 MinLength=5900 "
         "LongLengthLines=35400",
         "Load1:Load Eject1:Eject Lamp1:Lamp", "PaperPresentADF:Media:Poll Cover1:Cover:Poll"},
        {flatbed, "Width=8500 Length=11700 LongLength=11700 MinWidth=500 MinLength=500",
         "Lamp20:Lamp", ""},
    };
    for (const auto &s : sources) {
        SCOPED_TRACE(narrow(s.source->path));
        Strings limits;
        // Each limit is recorded as Name=text in document order, so a renamed, missing or moved
        // limit fails.
        for (const auto &limit : s.source->at(u"Limits")->children)
            limits.push_back(limit.name + u"=" + limit.text);
        EXPECT_EQ(narrow(limits), s.limits);
        Strings controls;
        for (const auto &control : s.source->at(u"Controls/List")->children) {
            EXPECT_EQ(control.attribute(u"Name"), u"Control");
            controls.push_back(
                joined({control.attributes.at(u"ID"), control.attributes.at(u"Type")}, u":"));
        }
        EXPECT_EQ(narrow(controls), s.controls);
        Strings sensors;
        // The Flatbed has no Sensors list, so its sensor string stays empty.
        if (const Element *list = s.source->at(u"Sensors/List")) {
            for (const auto &sensor : list->children) {
                EXPECT_EQ(sensor.attribute(u"Name"), u"Sensor");
                sensors.push_back(
                    joined({sensor.attributes.at(u"ID"), sensor.attributes.at(u"Type"),
                            sensor.attributes.at(u"Usage")},
                           u":"));
            }
        }
        EXPECT_EQ(narrow(sensors), s.sensors);
        EXPECT_EQ(s.source->at(u"OpticalResolution/OpticalXResolution")->text, u"600");
        EXPECT_EQ(s.source->at(u"OpticalResolution/OpticalYResolution")->text, u"600");
    }
}

// Each image source is summarised as "ID:Type:IsSet:Background(streams)", with each stream as
// "ID:BitDepth[:IsSet]"; a side without IsSet shows "-", as the ADF's Back1 does.
TEST_F(DeviceDescription, ImageSourcesAndTheirStreams)
{
    const struct {
        const char16_t *source;
        const char *sides;
    } cases[] = {
        {u"ADF",
         "Front1:Front:true:255(Color1:24 Gray1:8 Mono1:1:true) "
         "Back1:Back:-:255(Color2:24 Gray2:8 Mono2:1:true)"},
        {u"Flatbed", "Front10:Front:true:0(Color10:24 Gray10:8 Mono10:1:true)"},
    };
    for (const auto &c : cases) {
        const Element *source = nullptr;
        // Finds the document source by its ID; with two sources and distinct IDs exactly one
        // matches.
        for (const Element *item : root_.at(u"DocumentSources/List")->named(u"Item")) {
            if (item->attribute(u"ID") == c.source)
                source = item;
        }
        ASSERT_NE(source, nullptr);
        Strings sides;
        for (const auto &side : source->at(u"ImageSources/List")->children) {
            SCOPED_TRACE(narrow(side.path));
            EXPECT_EQ(side.attribute(u"Name"), u"ImageSource");
            EXPECT_EQ(side.attribute(u"IsSet"), side.attribute(u"IsSetByDefault"));
            EXPECT_EQ(narrow(side.childNames()),
                      "StreamModes AutoColor StreamSettingsMode Streams");
            EXPECT_EQ(currentValue(side.at(u"StreamModes")), u"SingleStream");
            EXPECT_EQ(currentValue(side.at(u"AutoColor")), u"Off");
            EXPECT_EQ(currentValue(side.at(u"StreamSettingsMode")), u"ClosestMatch");
            Strings streams;
            for (const auto &stream : side.at(u"Streams/List")->children) {
                const std::u16string id = stream.attributes.at(u"ID");
                // The stream ID begins with the stream type, as in Color1 for Color.
                EXPECT_TRUE(id.starts_with(stream.attributes.at(u"Type")))
                    << "the ID prefix names the stream type: " << narrow(id);
                EXPECT_EQ(stream.attribute(u"Name"), u"Stream");
                EXPECT_EQ(stream.attribute(u"IsSet"), stream.attribute(u"IsSetByDefault"));
                Strings fields = {id, stream.attributes.at(u"BitDepth")};
                if (const auto set = stream.attribute(u"IsSet"))
                    fields.push_back(*set);
                streams.push_back(joined(fields, u":"));
            }
            sides.push_back(
                joined({side.attributes.at(u"ID"), side.attributes.at(u"Type"),
                        side.attribute(u"IsSet").value_or(u"-"), side.attributes.at(u"Background")},
                       u":")
                + u"(" + joined(streams, u" ") + u")");
        }
        EXPECT_EQ(narrow(sides), c.sides);
    }
}

TEST_F(DeviceDescription, StreamContentFollowsItsTypeAndSource)
{
    // Three streams on each of the three image sources.
    const auto all = streams();
    ASSERT_EQ(all.size(), 9u);
    for (const Stream &s : all) {
        SCOPED_TRACE(narrow(s.item->path));
        const bool color = s.type == u"Color";
        const bool mono = s.type == u"Mono";
        EXPECT_EQ(narrow(s.item->childNames()), "Format Frame Resolutions ImageQuality");
        EXPECT_EQ(s.item->comments, 1) << "one comment naming the stream";

        // Format children depend on the type: colour adds Interleaves and sub-sampling, mono lacks
        // the JPEG entries, and gray, the remaining type, keeps JPEG without Interleaves.
        std::string format = color ? "Pixels Interleaves Alignments Compressions JPEGTransfer "
                                     "CompressionRatio CompressionSubSamping "
            : mono                 ? "Pixels Alignments Compressions "
                                   : "Pixels Alignments Compressions JPEGTransfer "
                                     "CompressionRatio ";
        format += "LineOrders PixelOrders PixelGenders BitOrders";
        const Element *f = s.item->at(u"Format");
        EXPECT_EQ(narrow(f->childNames()), format);
        EXPECT_EQ(narrow(enumValues(f->at(u"Pixels"))), color ? "RGB" : "SingleChannel");
        EXPECT_EQ(narrow(enumValues(f->at(u"Compressions"))), mono ? "None" : "None JPG");
        EXPECT_EQ(currentValue(f->at(u"Compressions")), u"None");
        EXPECT_EQ(narrow(rangeOf(f->at(u"Alignments"))), "1 1 1 1 1");
        if (!mono) {
            EXPECT_EQ(narrow(enumValues(f->at(u"JPEGTransfer"))), "Off On");
            EXPECT_EQ(currentValue(f->at(u"JPEGTransfer")), u"On");
            EXPECT_EQ(f->at(u"JPEGTransfer")->attribute(u"Scope"), u"DocumentSource");
            EXPECT_EQ(narrow(rangeOf(f->at(u"CompressionRatio"))), "0 100 1 1 80");
        }
        if (color) {
            EXPECT_EQ(narrow(enumValues(f->at(u"CompressionSubSamping"))), "1 2");
            EXPECT_EQ(currentValue(f->at(u"CompressionSubSamping")), u"2");
        }

        EXPECT_EQ(narrow(enumValues(s.item->at(u"Resolutions"))), "300 600");
        EXPECT_EQ(currentValue(s.item->at(u"Resolutions")), u"300");
        EXPECT_EQ(s.item->at(u"Resolutions")->attribute(u"Scope"), u"DocumentSource");

        const Strings channels
            = color ? Strings {u"Main", u"Red", u"Green", u"Blue"} : Strings {u"Main"};
        // For a colour stream the Brightness, Contrast and GammaCorrection triple repeats once for
        // each of the four channel values; other streams have one triple.
        std::string quality = "Matrix Gamma Invert Mirror RGBChannel ";
        for (size_t i = 0; i < channels.size(); ++i)
            quality += "Brightness Contrast GammaCorrection ";
        quality += "Filters Exposure Highlight Shadow ";
        // Flatbed mono streams place Threshold and BitDepthReductions before the white levels,
        // while ADF mono streams place them at the end.
        const std::string threshold = mono ? "Threshold BitDepthReductions " : "";
        if (!s.adf)
            quality += threshold;
        quality += "WhiteLevel PredefinedWhiteLevels ThinPaperWhiteLevel ThickPaperWhiteLevel "
                   "RegularPaperWhiteLevel BlackLevel";
        if (s.adf && mono)
            quality += " Threshold BitDepthReductions";
        const Element *q = s.item->at(u"ImageQuality");
        EXPECT_EQ(narrow(q->childNames()), quality);
        EXPECT_EQ(narrow(q->at(u"Gamma/EightBit")->childNames()),
                  color ? "Red Green Blue" : "Gray");
        EXPECT_EQ(narrow(enumValues(q->at(u"RGBChannel"))), narrow(channels));

        // Collecting all Brightness first, then Contrast, then GammaCorrection makes the expected
        // list the channel values repeated three times, as in Main Red Green Blue for each name.
        Strings tone;
        for (const auto *name : {u"Brightness", u"Contrast", u"GammaCorrection"}) {
            for (const Element *control : q->named(name))
                tone.push_back(control->attribute(u"DependsOnValue").value_or(u"-"));
        }
        Strings expectedTone;
        for (int i = 0; i < 3; ++i)
            expectedTone.insert(expectedTone.end(), channels.begin(), channels.end());
        EXPECT_EQ(narrow(tone), narrow(expectedTone)) << "one DependsOnValue per channel value";
        for (const Element *control : q->named(u"Brightness"))
            EXPECT_EQ(narrow(rangeOf(control)), "1 255 1 128 128");
        for (const Element *control : q->named(u"Contrast"))
            EXPECT_EQ(narrow(rangeOf(control)), "1 255 1 128 128");
        for (const Element *control : q->named(u"GammaCorrection"))
            EXPECT_EQ(narrow(rangeOf(control)), "0.5 4.0 0.1 1.0 1.0");

        for (const auto *name : {u"Invert", u"Mirror"})
            EXPECT_EQ(narrow(enumValues(q->at(name))), "Off");
        EXPECT_EQ(narrow(enumValues(q->at(u"Filters"))), "None");
        EXPECT_EQ(narrow(q->at(u"Exposure")->childNames()), "Red Green Blue");
        // Each exposure child, Red, Green and Blue, has its own Range.
        for (const auto &exposure : q->at(u"Exposure")->children)
            EXPECT_EQ(narrow(rangeOf(&exposure)), "0 65535 1 100 100");
        EXPECT_EQ(narrow(rangeOf(q->at(u"Highlight"))), "0 255 1 255 255");
        EXPECT_EQ(narrow(rangeOf(q->at(u"Shadow"))), "0 255 1 0 0");
        EXPECT_EQ(narrow(rangeOf(q->at(u"BlackLevel"))), "0 127 1 0 0");
        if (mono) {
            EXPECT_EQ(narrow(rangeOf(q->at(u"Threshold"))), "0 255 1 128 128");
            EXPECT_EQ(narrow(enumValues(q->at(u"BitDepthReductions"))), "Threshold");
        }
    }
}

// Each case row is the WhiteLevel range, then after "|" the current predefined level and the
// single thin, thick and regular paper levels.
TEST_F(DeviceDescription, WhiteLevelsPerSourceAndStream)
{
    const struct {
        bool adf;
        const char16_t *type;
        const char *levels; // WhiteLevel range, current predefined, thin, thick, regular
    } cases[] = {
        {true, u"Color", "128 255 1 235 235 | ThinPaper 235 250 242"},
        {true, u"Gray", "128 255 1 235 235 | ThinPaper 235 250 242"},
        {true, u"Mono", "128 255 1 235 235 | ThinPaper 235 250 242"},
        {false, u"Color", "128 255 1 255 255 | Default 245 255 250"},
        {false, u"Gray", "128 255 1 255 255 | Default 235 255 245"},
        {false, u"Mono", "128 255 1 255 255 | Default 235 255 245"},
    };
    int checked = 0;
    for (const Stream &s : streams()) {
        // Each stream is matched to the row for its source kind and type, so each of the nine
        // streams is checked against exactly one row.
        for (const auto &c : cases) {
            if (c.adf != s.adf || c.type != s.type)
                continue;
            SCOPED_TRACE(narrow(s.item->path));
            const Element *q = s.item->at(u"ImageQuality");
            EXPECT_EQ(narrow(enumValues(q->at(u"PredefinedWhiteLevels"))),
                      "Default ThickPaper RegularPaper ThinPaper Custom");
            Strings levels = rangeOf(q->at(u"WhiteLevel"));
            levels.push_back(u"|");
            levels.push_back(currentValue(q->at(u"PredefinedWhiteLevels")));
            for (const auto *name :
                 {u"ThinPaperWhiteLevel", u"ThickPaperWhiteLevel", u"RegularPaperWhiteLevel"}) {
                // Each paper level Enum offers only one value.
                EXPECT_EQ(enumValues(q->at(name)).size(), 1u) << narrow(name);
                levels.push_back(currentValue(q->at(name)));
            }
            EXPECT_EQ(narrow(levels), c.levels);
            ++checked;
        }
    }
    // All nine streams must have found a row.
    EXPECT_EQ(checked, 9);
}

/* The frame rule finds the limits by cutting the frame's path at "ImageSources" and the
 * resolution relative to the frame; the factory frame must pass the rule unchanged. */
TEST_F(DeviceDescription, FramesFitTheLimitsThatTheFrameRuleFinds)
{
    const auto frames = elementsNamed(u"Frame");
    // One frame per stream, nine in all.
    ASSERT_EQ(frames.size(), 9u);
    for (const Element *frame : frames) {
        SCOPED_TRACE(narrow(frame->path));
        EXPECT_EQ(frame->attribute(u"Scope"), u"DocumentSource");
        EXPECT_EQ(narrow(frame->childNames()), "Top Left Width Length");
        for (const auto &edge : frame->children) {
            // Each edge's text must equal its Default attribute, and no edge may carry OverScan.
            EXPECT_EQ(edge.attribute(u"Default"), edge.text) << narrow(edge.name);
            EXPECT_FALSE(edge.attribute(u"OverScan")) << "absent means Off";
        }

        // Cutting before "ImageSources" keeps the path of the document source Item with a trailing
        // slash, so .../Item[@ID="ADF"]/ImageSources/... becomes .../Item[@ID="ADF"]/Limits.
        const size_t cut = frame->path.find(u"ImageSources");
        ASSERT_NE(cut, frame->path.npos);
        const std::u16string limitsPath = frame->path.substr(0, cut) + u"Limits";
        ASSERT_EQ(countSelected(store_, limitsPath), 1) << narrow(limitsPath);
        const auto limit = [&](const char16_t *name) {
            // Reads a limit by its absolute path; -1 when that limit is absent.
            return store_.GetIntAt((limitsPath + u"/" + name).c_str(), -1);
        };
        // The Resolutions path is relative to the frame, so the frame must be selected first.
        ASSERT_TRUE(store_.SelectNode(frame->path.c_str()));
        ASSERT_TRUE(store_.SelectNode(u"../Resolutions/Enum/Value[@IsCurrent=\"true\"]"));
        const int resolution = store_.GetInt(0);
        EXPECT_EQ(resolution, 300);

        int maximumLength = limit(u"LongLength");
        // LongLengthLines is converted at the current resolution: for the ADF, 35400 * 1000 / 300
        // = 118000, equal to its LongLength; the Flatbed has no such limit, so the -1 fallback is
        // not above zero and 11700 stays.
        if (limit(u"LongLengthLines") > 0)
            maximumLength = std::min(maximumLength, limit(u"LongLengthLines") * 1000 / resolution);
        const int top = std::stoi(narrow(frame->at(u"Top")->text));
        const int left = std::stoi(narrow(frame->at(u"Left")->text));
        const int width = std::stoi(narrow(frame->at(u"Width")->text));
        const int length = std::stoi(narrow(frame->at(u"Length")->text));
        // Top leaves room for the minimum length below the maximum length, and Left leaves room
        // for the minimum width.
        EXPECT_TRUE(top >= 0 && top <= maximumLength - limit(u"MinLength"));
        EXPECT_TRUE(left >= 0 && left <= limit(u"Width") - limit(u"MinWidth"));
        // The frame must reach the minimum size and end within Length and Width.
        EXPECT_TRUE(length >= limit(u"MinLength") && top + length <= limit(u"Length"));
        EXPECT_TRUE(width >= limit(u"MinWidth") && left + width <= limit(u"Width"));
    }
}

/* Paths that the driver, its settings code and its clients select, with the number of nodes
 * each must find. */
TEST_F(DeviceDescription, PathsTheDriverAndItsClientsSelect)
{
    // Front image sources of each document source, reused as prefixes for the stream paths below.
    const std::u16string adfFront
        = u"//Item[@Name='DocumentSource'][@ID='ADF']/.//Item[@Name='ImageSource'][@Type='Front']";
    const std::u16string flatbedFront = u"//Item[@Name='DocumentSource'][@ID='Flatbed']"
                                        u"/.//Item[@Name='ImageSource'][@Type='Front']";
    const struct {
        std::u16string path;
        int count;
    } cases[] = {
        {u"/Scanner[@Name=\"Damsur Orbit Scanner\"]", 1},
        {u"//Item[@Name=\"DocumentSource\"][@Type=\"ADF\"]", 1},
        {u"//Item[@Name=\"DocumentSource\"][@Type=\"Flatbed\"]", 1},
        {u"//Item[@Name=\"DocumentSource\"][@Type=\"Tray\"]", 0},
        {u"//Item[@Name=\"DocumentSource\"][@IsSet=\"true\"]", 2},
        {u"//DocumentSourceModes//Value[.=\"FixedMultiSource\"]", 1},
        {u"//DocumentSourceModes//Value[.=\"SingleSource\"]", 1},
        {u"/.//*[@ModuleID]", 0},
        {u"//HardwareSettings/SleepTimeout/Range/Value", 1},
        {u"/.//HardwareSettings/OffTimeout/Range/Value", 1},
        {u"//SleepTimeout/Range/Value", 1},
        {u"//OffTimeout/Range/Value", 1},
        {u"/.//SupportedLanguages", 1},
        {u"//Exposure/Red/Range/Value", 9},
        {u"//ImageQuality/Threshold/Range/Value", 3},
        {u"//Format/Pixels/Enum/Value", 9},
        {u"//Gamma/EightBit/Red", 3},
        {u"//Gamma/EightBit/Gray", 6},
        {u"//Matrix/TwelveBitMatrix", 9},
        {u"//Item[@ID='Lamp1']", 1},
        {u"//Item[@ID='Lamp20']", 1},
        {u"/.//Item[@Name=\"Sensor\"][@Type=\"Media\"]", 1},
        {u"/Scanner/Buttons/List/Item[@ID=\"Button2\"]", 1},
        {u"/Scanner/Buttons/List/Item[@ID=\"Button3\"]", 1},
        {u"/Scanner/Indicators/List/Item[@Type=\"Segment\"]", 1},
        {u"//Item[@Name=\"DocumentSource\"][@IsSet=\"true\"]/Limits", 2},
        {u"/Scanner/DocumentSources/List/Item[@Name=\"DocumentSource\"]"
         u"/ImageSources/List/Item[@Name=\"ImageSource\"]/Streams/List/Item[@Name=\"Stream\"]",
         9},
        {adfFront + u"/.//Item[@Name='Stream'][@IsSet='true'][@Type='Mono']", 1},
        {adfFront + u"/.//Item[@Name='Stream'][@Type='Gray']", 1},
        {flatbedFront + u"/.//Item[@Name='Stream'][@IsSet='true'][@Type='Mono']", 1},
        {flatbedFront + u"/.//Item[@Name='Stream'][@Type='Gray']", 1},
        {u"//Item[@Name=\"DocumentSource\"][@ID=\"ADF\"]/.//Item[@Name=\"ImageSource\"]"
         u"[@IsSet=\"true\"]",
         1},
        {u"//Item[@Name=\"Stream\"][@IsSet=\"true\"]", 3},
    };
    // Each XPath must select exactly the given number of nodes, zero included.
    for (const auto &c : cases)
        EXPECT_EQ(countSelected(store_, c.path), c.count) << narrow(c.path);

    _bstr_t languages;
    ASSERT_TRUE(store_.SelectNode(u"/.//SupportedLanguages"));
    EXPECT_TRUE(store_.GetText(languages));
    // The text read through the XPath must match the one read from the tree.
    EXPECT_EQ(languages, u"BREFIGSWCKT");
}

/* A sensor is polled for the document source three levels above its item. */
TEST_F(DeviceDescription, SensorsBelongToTheirDocumentSourceThreeLevelsUp)
{
    int sensors = 0;
    for (const Element *item : elementsNamed(u"Item")) {
        if (item->attribute(u"Name") != u"Sensor")
            continue;
        ++sensors;
        // Three levels up from a sensor Item lie its List, then Sensors, then the document source
        // Item.
        const Element *source = item->parent->parent->parent;
        EXPECT_EQ(source->attribute(u"Name"), u"DocumentSource") << narrow(item->path);
        EXPECT_EQ(source->attribute(u"Type"), u"ADF") << narrow(item->path);
        EXPECT_EQ(item->attribute(u"Usage"), u"Poll") << narrow(item->path);
    }
    // Exactly two sensors, both on the ADF.
    EXPECT_EQ(sensors, 2);
}

} // namespace
