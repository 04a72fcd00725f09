/*
 * The document state of a store and its document operations over libxml2.
 *
 * Documents are read with POSIX calls: the platform layer's file calls serve devices only.
 */
#include "foundation/xmlstore/MSXML6Root.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include <libxml/encoding.h>
#include <libxml/xmlsave.h>

#include "platform/base/owner_only.h"
#include "platform/base/winerror.h"
#include "platform/kernel/processthreadsapi.h"
#include "platform/oleaut/comerror.h"
#include "platform/text/utf.h"
#include "platform/text/wcs.h"
#include "platform/text/wformat.h"
#include "platform/world/world.h"

#include "foundation/logging/LogFormat.h"
#include "foundation/xmlstore/XmlBuffer.h"
#include "foundation/xmlstore/XmlDocument.h"
#include "foundation/xmlstore/XmlNode.h"
#include "foundation/xmlstore/XmlParser.h"
#include "foundation/xmlstore/XmlReload.h"
#include "foundation/xmlstore/XmlSchemaCache.h"

using foundation::xmlstore::XmlDocument;
using foundation::xmlstore::XmlParseError;
using foundation::xmlstore::XmlSource;
namespace xs = foundation::xmlstore;

namespace {

/* Whether the text is ASCII only. */
bool isAscii(std::string_view text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

/* Nearly every text through the store (paths, names, numbers) is ASCII: its leading ASCII run
 * is copied as it stands and only the rest is converted. */
std::string utf8(const WCHAR *text)
{
    if (!text)
        return std::string();
    size_t ascii = 0;
    while (text[ascii] && text[ascii] < 0x80)
        ++ascii;
    std::string result(text, text + ascii);
    if (text[ascii])
        result += platform::toUtf8(text + ascii);
    return result;
}

bool readFile(const std::filesystem::path &path, std::string &content, std::u16string &reason)
{
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        reason = platform::toUtf16(std::strerror(errno));
        return false;
    }
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            reason = platform::toUtf16(std::strerror(errno));
            return false;
        }
        if (got == 0)
            return true;
        content.append(buffer, static_cast<size_t>(got));
    }
}

} // namespace

MSXML6Root::MSXML6Root() : m_pReload(std::make_unique<xs::XmlReload>())
{
}

MSXML6Root::~MSXML6Root() = default;

void MSXML6Root::FormatInt(WCHAR *buffer, size_t limit, int value)
{
    swprintf_s(buffer, limit, u"%d", value);
}

int MSXML6Root::TextLength(const platform::UniqueBstr &text)
{
    return static_cast<int>(SysStringLen(text.get()));
}

int MSXML6Root::TextToInt(const platform::UniqueBstr &text, int defaultValue)
{
    return text ? _wtoi(text.get()) : defaultValue;
}

platform::UniqueBstr MSXML6Root::Utf8ToBstr(std::string_view text)
{
    /* ASCII text widens straight into the BSTR, without a wide string between. */
    if (isAscii(text)) {
        platform::UniqueBstr bstr(AllocBstr(nullptr, text.size()));
        std::copy(text.begin(), text.end(), bstr.get());
        return bstr;
    }
    std::u16string wide = platform::toUtf16(text);
    return platform::UniqueBstr(NewBstr(wide.c_str(), wide.size()));
}

BSTR MSXML6Root::AllocBstr(const WCHAR *text, size_t length)
{
    BSTR bstr = length > UINT_MAX / sizeof(WCHAR)
        ? nullptr
        : SysAllocStringLen(text, static_cast<UINT>(length));
    if (!bstr)
        _com_issue_error(E_OUTOFMEMORY);
    return bstr;
}

BSTR MSXML6Root::NewBstr(const WCHAR *text, size_t length)
{
    return text ? AllocBstr(text, length) : nullptr;
}

bool MSXML6Root::CreateDocument()
{
    xmlDocPtr doc = xs::newXmlDocument();
    if (!doc)
        return false;
    m_pDocument = std::make_shared<XmlDocument>(doc);
    return true;
}

void MSXML6Root::ReleaseDocumentState()
{
    m_nodeCurrent = NodeRef();
    m_pSelection.reset();
    m_pDocument.reset();
    m_pSchemaCache.reset();
    m_pReload->forget();
}

uint64_t MSXML6Root::ReloadsInPlace() const
{
    return m_pReload->count();
}

bool MSXML6Root::LoadText(const WCHAR *text)
{
    std::string source = utf8(text);
    if (ReloadInPlace(source))
        return true;
    Close();
    return Initialize() && ParseText(std::move(source));
}

bool MSXML6Root::ReloadInPlace(std::string &source)
{
    if (!m_pDocument)
        return false;
    /* Released first, as Close releases them, so that only other holders keep the document. */
    m_nodeCurrent = NodeRef();
    m_pSelection.reset();
    if (!m_pReload->reload(m_pDocument, source))
        return false;
    m_pSchemaCache.reset();
    return true;
}

bool MSXML6Root::ParseText(std::string source)
{
    if (!m_pDocument)
        return false;
    XmlParseError error;
    xmlDocPtr doc = xs::parseXml(source, XmlSource::ClientText, error);
    if (!doc) {
        LogParseError(error.line, error.reason);
        return false;
    }
    m_pDocument = std::make_shared<XmlDocument>(doc);
    m_pReload->parsed(m_pDocument, std::move(source));
    return true;
}

bool MSXML6Root::ParseFile(const WCHAR *path)
{
    if (!m_pDocument || !path)
        return false;
    std::string content;
    XmlParseError error;
    xmlDocPtr doc = nullptr;
    if (readFile(platform::world::fromWindowsPath(path), content, error.reason))
        doc = xs::parseXml(content, XmlSource::File, error);
    if (!doc) {
        LogParseError(error.line, error.reason);
        return false;
    }
    m_pDocument = std::make_shared<XmlDocument>(doc);
    return true;
}

bool MSXML6Root::SaveFile(const WCHAR *path)
{
    if (!m_pDocument || !path)
        return false;
    std::string encoding = xs::declaredEncoding(m_pDocument->doc());
    if (encoding.empty())
        encoding = "UTF-8";
    /* Asked first, since a save context reports an unknown encoding on the default error
     * output. */
    xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(encoding.c_str());
    if (!handler)
        return false;
    xmlCharEncCloseFunc(handler);
    const xs::UniqueXmlBuffer buffer(xmlBufferCreate());
    if (!buffer)
        return false;
    bool saved = false;
    /* The declaration node, when there is one, writes the declaration. */
    if (xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer.get(), encoding.c_str(), XML_SAVE_NO_DECL)) {
        saved = xmlSaveDoc(save, m_pDocument->doc()) >= 0;
        saved = xmlSaveClose(save) >= 0 && saved;
    }
    if (saved) {
        const platform::UniqueFd file = platform::openOwnerOnly(
            platform::world::fromWindowsPath(path), O_WRONLY | O_CREAT | O_TRUNC);
        const auto length = static_cast<ssize_t>(xmlBufferLength(buffer.get()));
        saved = file && ::write(file.get(), xmlBufferContent(buffer.get()), length) == length;
    }
    return saved;
}

bool MSXML6Root::SelectNodes(const WCHAR *expression)
{
    if (!expression)
        return false;
    if (std::u16string_view(expression) == u"..")
        return MoveToParent();
    m_pSelection.reset();
    NodeRef from;
    if (m_nodeCurrent && expression[0] != u'/') {
        from = m_nodeCurrent;
    } else {
        xmlNodePtr root = m_pDocument ? xmlDocGetRootElement(m_pDocument->doc()) : nullptr;
        if (!root)
            return false;
        from = {m_pDocument, root};
    }
    auto selection = std::make_shared<xs::XmlSelection>();
    selection->document = from.document;
    if (!from.document->select(from.node, utf8(expression), selection->nodes))
        return false;
    m_pSelection = selection;
    if (selection->nodes.empty())
        return false;
    m_nodeCurrent = {selection->document, selection->nodes[selection->next++]};
    return true;
}

MSXML6Root::NodeRef MSXML6Root::SelectSingleNode(const WCHAR *expression)
{
    if (!m_nodeCurrent || !expression)
        return NodeRef();
    xmlNodePtr first = m_nodeCurrent.document->selectFirst(m_nodeCurrent.node, utf8(expression));
    return first ? NodeRef {m_nodeCurrent.document, first} : NodeRef();
}

platform::UniqueBstr MSXML6Root::DocumentElementXml()
{
    xmlNodePtr root = m_pDocument ? xmlDocGetRootElement(m_pDocument->doc()) : nullptr;
    return root ? Utf8ToBstr(xs::domXml(root)) : platform::UniqueBstr();
}

platform::UniqueBstr MSXML6Root::NodeXml(const NodeRef &node)
{
    return node ? Utf8ToBstr(xs::domXml(node.node)) : platform::UniqueBstr();
}

platform::UniqueBstr MSXML6Root::NodeName(const NodeRef &node)
{
    return node ? Utf8ToBstr(xs::domName(node.node)) : platform::UniqueBstr();
}

platform::UniqueBstr MSXML6Root::NodeText(const NodeRef &node)
{
    return node ? Utf8ToBstr(xs::domText(node.node)) : platform::UniqueBstr();
}

platform::UniqueBstr MSXML6Root::NodeAttribute(const NodeRef &node, const WCHAR *name)
{
    if (!node || !name || node.node->type != XML_ELEMENT_NODE)
        return platform::UniqueBstr();
    xmlAttrPtr attribute = xs::findAttribute(node.node, utf8(name));
    return attribute ? Utf8ToBstr(xs::domText(reinterpret_cast<xmlNodePtr>(attribute)))
                     : platform::UniqueBstr();
}

platform::UniqueBstr MSXML6Root::NodePath(const NodeRef &node,
                                          std::initializer_list<const WCHAR *> attributes)
{
    if (!node)
        return platform::UniqueBstr();
    std::vector<std::string> names;
    for (const WCHAR *name : attributes)
        if (name)
            names.push_back(utf8(name));
    /* Written from the top down in one string. */
    std::vector<xmlNodePtr> chain;
    for (xmlNodePtr step = node.node; step && step->type != XML_DOCUMENT_NODE;
         step = xs::domParent(step))
        chain.push_back(step);
    std::string path;
    path.reserve(256);
    std::string joined;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        xmlNodePtr step = *it;
        path += '/';
        /* The common cases read in place: an element without a prefix, an attribute value of
         * one text node. */
        if (step->type == XML_ELEMENT_NODE && !step->ns && step->name)
            path += reinterpret_cast<const char *>(step->name);
        else
            path += xs::domName(step);
        for (const std::string &name : names) {
            xmlAttrPtr attribute
                = step->type == XML_ELEMENT_NODE ? xs::findAttribute(step, name) : nullptr;
            if (!attribute)
                continue;
            xmlNodePtr only = attribute->children;
            std::string_view value;
            if (only && !only->next && only->type == XML_TEXT_NODE && only->content)
                value = reinterpret_cast<const char *>(only->content);
            else
                value = joined = xs::domText(reinterpret_cast<xmlNodePtr>(attribute));
            if (value.find('"') != std::string_view::npos)
                return platform::UniqueBstr();
            path += "[@";
            path += name;
            path += "=\"";
            path += value;
            path += "\"]";
        }
    }
    return Utf8ToBstr(path);
}

bool MSXML6Root::SetNodeText(const NodeRef &node, const WCHAR *text)
{
    return node && xs::setDomText(*node.document, node.node, utf8(text));
}

bool MSXML6Root::SetNodeAttribute(const NodeRef &node, const WCHAR *name, const WCHAR *value)
{
    return node && name && node.node->type == XML_ELEMENT_NODE
        && xs::setAttribute(*node.document, node.node, utf8(name), utf8(value));
}

bool MSXML6Root::RemoveNodeAttribute(const NodeRef &node, const WCHAR *name)
{
    return node && name && node.node->type == XML_ELEMENT_NODE
        && xs::removeAttribute(*node.document, node.node, utf8(name));
}

bool MSXML6Root::AppendElement(const WCHAR *name, const WCHAR *namespaceUri)
{
    if (!name)
        return false;
    NodeRef parent = m_nodeCurrent;
    if (!parent) {
        if (!m_pDocument)
            return false;
        parent = {m_pDocument, m_pDocument->documentNode()};
    }
    xmlNodePtr element = xs::createElement(parent.node, utf8(name), utf8(namespaceUri));
    if (!element)
        return false;
    if (!xs::mayHold(parent.node, element, nullptr) || !xmlAddChild(parent.node, element)) {
        xmlFreeNode(element);
        return false;
    }
    parent.document->linked(element);
    m_nodeCurrent = {parent.document, element};
    return true;
}

bool MSXML6Root::SetTextAtPath(const WCHAR *path, const WCHAR *text)
{
    if (!m_nodeCurrent || !path)
        return false;
    if (NodeRef match = SelectSingleNode(path))
        return SetNodeText(match, text);
    if (xs::domName(m_nodeCurrent.node) == utf8(path))
        return SetNodeText(m_nodeCurrent, text);
    xmlNodePtr element = xs::createElement(m_nodeCurrent.node, utf8(path), "");
    if (!element)
        return false;
    /* Linked before its text is set, so a recording holds no edit of a node that is freed. */
    XmlDocument &document = *m_nodeCurrent.document;
    if (!xs::mayHold(m_nodeCurrent.node, element, nullptr)
        || !xmlAddChild(m_nodeCurrent.node, element)) {
        xmlFreeNode(element);
        return false;
    }
    document.linked(element);
    if (!xs::setDomText(document, element, utf8(text))) {
        document.unlink(element);
        return false;
    }
    return true;
}

bool MSXML6Root::AddSchemaText(const WCHAR *namespaceUri, const WCHAR *schema)
{
    if (!m_pDocument)
        return false;
    if (!m_pSchemaCache) {
        try {
            m_pSchemaCache = std::make_unique<xs::XmlSchemaCache>();
        } catch (const std::bad_alloc &) {
            LOG_ERROR(u"MSXML6StoreTmpl::AddSchema failed, hr=%x\n", E_OUTOFMEMORY);
            return false;
        }
    }
    XmlParseError error;
    xmlDocPtr schemaDoc = xs::parseXml(utf8(schema), XmlSource::ClientText, error);
    if (!schemaDoc) {
        if (error.outOfMemory)
            LOG_ERROR(u"MSXML6Store::Initialize failed, hr=%x\n", E_OUTOFMEMORY);
        else
            LogParseError(error.line, error.reason);
        return false;
    }
    std::u16string reason;
    if (!m_pSchemaCache->add(utf8(namespaceUri), schemaDoc, reason)) {
        _com_error failure(E_FAIL);
        LogParseEntry(u"Parse error in %s: %s\n", reason.c_str(), failure.ErrorMessage());
        return false;
    }
    return true;
}

bool MSXML6Root::RemoveSchemaCache()
{
    if (!m_pDocument || !m_pSchemaCache)
        return false;
    m_pSchemaCache.reset();
    return true;
}

bool MSXML6Root::ValidateDocument()
{
    if (!m_pDocument || !m_pSchemaCache)
        return false;
    XmlParseError error;
    if (m_pSchemaCache->validate(m_pDocument->doc(), error))
        return true;
    LogParseError(error.line, error.reason);
    return false;
}

void MSXML6Root::LogParseEntry(const WCHAR *format, ...)
{
    if (!(_getFeatureFlag() & LOG_ENTRY_ERROR))
        return;
    std::shared_ptr<CLogInterface> sink = GetLogBlock().acquireSink();
    if (!sink)
        return;
    va_list args;
    va_start(args, format);
    std::u16string text = platform::vformatWide(format, args);
    va_end(args);
    if (text.empty())
        return;
    sink->Log(LOG_ENTRY_ERROR, GetCurrentProcessId(), GetCurrentThreadId(),
              GetLogTimestamp().c_str(), GetFeatureName().c_str(), text.c_str());
}

void MSXML6Root::LogParseError(int line, const std::u16string &reason)
{
    LogParseEntry(u"Parse error in line %d: %s\n", line, reason.c_str());
}
