/*
 * The shared document owner and its XPath evaluation.
 *
 * Decisions: the plain paths the store's users build per node (child and descendant steps by
 * ASCII name or "*", with [@name], [@name="value"] or 'value', and [*] tests) are walked here
 * directly, with XPath's rules for them (a name test takes elements in no namespace, an
 * attribute test attributes without a prefix); libxml2 compiles and evaluates every other
 * expression. Compiling a path costs more than walking it.
 */
#include "foundation/xmlstore/XmlDocument.h"

#include <algorithm>

#include "foundation/xmlstore/XmlNode.h"

namespace foundation::xmlstore {

/* An attribute test of a plain path: [@name], or [@name="value"] (or 'value'). */
struct AttributeTest {
    std::string_view name;
    std::string_view value;
    bool compares;
};

/* A step of a plain path: child (or, after "//", descendant) elements of a name (or "*")
 * that pass every test. The tests of all steps lie in one list, in step order: a step's are
 * tests[firstTest, firstTest + testCount). */
struct PlainStep {
    bool descendant = false;
    bool needsElementChild = false; /* [*] */
    std::string_view name;
    size_t firstTest = 0;
    size_t testCount = 0;
};

/* A parsed plain path. */
struct PlainPath {
    bool absolute = false;
    std::vector<PlainStep> steps;
    std::vector<AttributeTest> tests;
};

namespace {

void ignoreXPathError(void *, xmlErrorPtr)
{
}

bool isNameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isNameChar(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

/* The end of the ASCII name at i (i itself when there is none). */
size_t nameEnd(std::string_view text, size_t i)
{
    if (i >= text.size() || !isNameStart(text[i]))
        return i;
    while (i < text.size() && isNameChar(text[i]))
        ++i;
    return i;
}

/* Names the XPath grammar may read as something other than a name test. */
bool isReservedName(std::string_view name)
{
    /* All are lower case: the store's names, which start in upper case, skip the list. */
    if (name.empty() || name[0] < 'a' || name[0] > 't')
        return false;
    for (std::string_view word :
         {"and", "or", "div", "mod", "node", "text", "comment", "processing-instruction"})
        if (name == word)
            return true;
    return false;
}

/* A literal the XPath parser takes whole: no character below U+0020 but tab, LF and CR. */
bool isPlainLiteral(std::string_view value)
{
    for (char c : value)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return false;
    return true;
}

/* Reads name[@a="v"][@b][*] steps separated by '/' or "//" (absolute when the path starts
 * with '/'), or '/' alone, the document node; false for any other expression. */
bool parsePlainPath(std::string_view path, PlainPath &parsed)
{
    std::vector<PlainStep> &steps = parsed.steps;
    steps.clear();
    parsed.tests.clear();
    size_t i = 0;
    const bool absolute = parsed.absolute = !path.empty() && path[0] == '/';
    if (path == "/")
        return true;
    if (absolute)
        ++i;
    for (;;) {
        PlainStep step;
        step.firstTest = parsed.tests.size();
        if ((absolute || !steps.empty()) && i < path.size() && path[i] == '/') {
            step.descendant = true;
            ++i;
        }
        if (i < path.size() && path[i] == '*') {
            step.name = path.substr(i++, 1);
        } else {
            size_t end = nameEnd(path, i);
            step.name = path.substr(i, end - i);
            if (end == i || isReservedName(step.name))
                return false;
            i = end;
        }
        while (i < path.size() && path[i] == '[') {
            if (path.substr(i, 3) == "[*]") {
                step.needsElementChild = true;
                i += 3;
                continue;
            }
            if (++i >= path.size() || path[i] != '@')
                return false;
            size_t end = nameEnd(path, ++i);
            if (end == i)
                return false;
            AttributeTest test {path.substr(i, end - i), {}, false};
            i = end;
            if (i < path.size() && path[i] == '=') {
                if (++i >= path.size() || (path[i] != '"' && path[i] != '\''))
                    return false;
                size_t close = path.find(path[i], i + 1);
                if (close == std::string_view::npos)
                    return false;
                test.value = path.substr(i + 1, close - i - 1);
                test.compares = true;
                if (!isPlainLiteral(test.value))
                    return false;
                i = close + 1;
            }
            if (i >= path.size() || path[i] != ']')
                return false;
            ++i;
            parsed.tests.push_back(test);
            ++step.testCount;
        }
        steps.push_back(std::move(step));
        if (i == path.size())
            return true;
        if (path[i++] != '/')
            return false;
    }
}

/* The test as XPath applies it: an attribute of that name in no namespace (with that string
 * value). */
bool passes(xmlNodePtr element, const AttributeTest &test)
{
    for (xmlAttrPtr attribute = element->properties; attribute; attribute = attribute->next) {
        if (!sameText(attribute->name, test.name) || (attribute->ns && attribute->ns->prefix))
            continue;
        if (!test.compares)
            return true;
        xmlNodePtr only = attribute->children;
        if (only && !only->next && only->type == XML_TEXT_NODE) {
            if (sameText(only->content, test.value))
                return true;
            continue;
        }
        xmlChar *value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attribute));
        bool equal = value ? sameText(value, test.value) : test.value.empty();
        xmlFree(value);
        if (equal)
            return true;
    }
    return false;
}

bool hasElementChild(xmlNodePtr node)
{
    for (xmlNodePtr child = node->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            return true;
    return false;
}

bool matches(xmlNodePtr node, const PlainStep &step, const AttributeTest *tests)
{
    if (node->type != XML_ELEMENT_NODE)
        return false;
    if (step.name != "*" && (!sameText(node->name, step.name) || node->ns))
        return false;
    for (size_t i = 0; i < step.testCount; ++i)
        if (!passes(node, tests[i]))
            return false;
    return !step.needsElementChild || hasElementChild(node);
}

/* The descendant elements of parent that match the step, in document order. */
void collectDescendants(xmlNodePtr parent, const PlainStep &step, const AttributeTest *tests,
                        std::vector<xmlNodePtr> &nodes)
{
    for (xmlNodePtr child = parent->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        if (matches(child, step, tests))
            nodes.push_back(child);
        collectDescendants(child, step, tests, nodes);
    }
}

/* The first node in document order that the steps from index on select from node. Below a
 * child step the candidates' subtrees follow each other, so the first candidate with a match
 * holds the first match. Below a descendant step a candidate may lie inside an earlier one,
 * so the walk goes on through the candidates, keeping the earliest match, until it reaches
 * that match: every later candidate's matches lie after it. */
xmlNodePtr firstMatch(xmlNodePtr node, const PlainPath &path, size_t index)
{
    if (index == path.steps.size())
        return node;
    const PlainStep &step = path.steps[index];
    const AttributeTest *tests = path.tests.data() + step.firstTest;
    if (!step.descendant) {
        for (xmlNodePtr child = node->children; child; child = child->next)
            if (matches(child, step, tests))
                if (xmlNodePtr found = firstMatch(child, path, index + 1))
                    return found;
        return nullptr;
    }
    xmlNodePtr best = nullptr;
    for (xmlNodePtr at = node->children; at && at != best;
         at = nextBelow(at, node, at->type == XML_ELEMENT_NODE)) {
        if (at->type == XML_ELEMENT_NODE && matches(at, step, tests)) {
            xmlNodePtr found = firstMatch(at, path, index + 1);
            if (found && (!best || xmlXPathCmpNodes(found, best) > 0))
                best = found;
        }
    }
    return best;
}

} // namespace

XmlDocument::XmlDocument(xmlDocPtr doc) : doc_(doc), plainPath_(std::make_unique<PlainPath>())
{
}

XmlDocument::~XmlDocument()
{
    if (xpath_)
        xmlXPathFreeContext(xpath_);
    /* Removed subtrees use the document's dictionary: free them first. */
    finishChanges(true);
    for (xmlNodePtr subtree : graveyard_)
        xmlFreeNode(subtree);
    xmlFreeDoc(doc_);
}

void XmlDocument::unlink(xmlNodePtr node)
{
    ++edits_;
    if (!recordingDepth_) {
        xmlUnlinkNode(node);
        graveyard_.push_back(node);
        return;
    }
    changes_.push_back({Change::Unlinked, node, node->parent, node->prev, nullptr});
    xmlUnlinkNode(node);
}

void XmlDocument::linked(xmlNodePtr node)
{
    ++edits_;
    if (recordingDepth_)
        changes_.push_back({Change::Linked, node, nullptr, nullptr, nullptr});
}

void XmlDocument::textChanging(xmlNodePtr node)
{
    ++edits_;
    if (!recordingDepth_)
        return;
    xmlChar *content = node->content ? xmlStrdup(node->content) : nullptr;
    changes_.push_back({Change::Text, node, nullptr, nullptr, content});
}

size_t XmlDocument::beginChanges()
{
    ++recordingDepth_;
    return changes_.size();
}

void XmlDocument::undoChanges(size_t mark)
{
    while (changes_.size() > mark) {
        undo(changes_.back());
        changes_.pop_back();
    }
}

void XmlDocument::endChanges(bool freeRemoved)
{
    if (recordingDepth_ > 0 && --recordingDepth_ == 0)
        finishChanges(freeRemoved);
}

void XmlDocument::finishChanges(bool freeRemoved)
{
    auto removed = [&](xmlNodePtr node) {
        if (freeRemoved)
            xmlFreeNode(node);
        else
            graveyard_.push_back(node);
    };
    for (Change &change : changes_) {
        if (change.kind == Change::Unlinked)
            removed(change.node);
        else if (change.kind == Change::Text)
            xmlFree(change.content);
    }
    changes_.clear();
    for (xmlNodePtr node : undone_)
        removed(node);
    undone_.clear();
    recordingDepth_ = 0;
}

void XmlDocument::undo(Change &change)
{
    xmlNodePtr node = change.node;
    switch (change.kind) {
    case Change::Unlinked:
        linkAfter(change.parent, change.prev, node);
        break;
    case Change::Linked:
        xmlUnlinkNode(node);
        undone_.push_back(node);
        break;
    case Change::Text:
        xmlNodeSetContent(node, change.content);
        xmlFree(change.content);
        break;
    }
}

bool XmlDocument::selectPlainPath(xmlNodePtr context, std::string_view expression,
                                  std::vector<xmlNodePtr> &nodes)
{
    xmlNodePtr from = plainPathStart(context, expression);
    if (!from)
        return false;
    const PlainPath &path = *plainPath_;
    /* While a level's nodes lie in separate subtrees in document order, the next level comes
     * out in document order, each node once; after a descendant step they may nest, and each
     * level is put in document order. */
    std::vector<xmlNodePtr> level {from};
    bool mayNest = false;
    for (const PlainStep &step : path.steps) {
        const AttributeTest *tests = path.tests.data() + step.firstTest;
        nodes.clear();
        for (xmlNodePtr parent : level) {
            if (step.descendant) {
                collectDescendants(parent, step, tests, nodes);
                continue;
            }
            for (xmlNodePtr child = parent->children; child; child = child->next)
                if (matches(child, step, tests))
                    nodes.push_back(child);
        }
        if (mayNest && nodes.size() > 1) {
            std::sort(nodes.begin(), nodes.end(),
                      [](xmlNodePtr a, xmlNodePtr b) { return xmlXPathCmpNodes(a, b) > 0; });
            nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
        }
        mayNest = mayNest || step.descendant;
        level.swap(nodes);
    }
    nodes.swap(level);
    return true;
}

xmlNodePtr XmlDocument::plainPathStart(xmlNodePtr context, std::string_view expression)
{
    if (!parsePlainPath(expression, *plainPath_))
        return nullptr;
    xmlNodePtr from = plainPath_->absolute ? documentNode() : context;
    return from->type == XML_ELEMENT_NODE || from->type == XML_DOCUMENT_NODE ? from : nullptr;
}

xmlNodePtr XmlDocument::selectFirst(xmlNodePtr context, const std::string &expression)
{
    if (xmlNodePtr from = plainPathStart(context, expression))
        return firstMatch(from, *plainPath_, 0);
    std::vector<xmlNodePtr> nodes;
    return select(context, expression, nodes) && !nodes.empty() ? nodes.front() : nullptr;
}

bool XmlDocument::select(xmlNodePtr context, const std::string &expression,
                         std::vector<xmlNodePtr> &nodes)
{
    nodes.clear();
    if (selectPlainPath(context, expression, nodes))
        return true;
    nodes.clear();
    if (!xpath_) {
        xpath_ = xmlXPathNewContext(doc_);
        if (!xpath_)
            return false;
        xpath_->error = ignoreXPathError;
    }
    xpath_->node = context;
    xmlXPathObjectPtr result
        = xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>(expression.c_str()), xpath_);
    if (!result)
        return false;
    bool isNodeSet = result->type == XPATH_NODESET;
    if (isNodeSet && result->nodesetval) {
        nodes.reserve(result->nodesetval->nodeNr);
        for (int i = 0; i < result->nodesetval->nodeNr; ++i)
            if (isDomNode(result->nodesetval->nodeTab[i]))
                nodes.push_back(result->nodesetval->nodeTab[i]);
    }
    xmlXPathFreeObject(result);
    return isNodeSet;
}

} // namespace foundation::xmlstore
