/*
 * CZBRScannerSettingsBase: construction, the supported and current documents (Reset,
 * UpdateCurrent, pruning), the parameter-set accessors and the DisableButtons reader.
 *
 * Decisions:
 * - Reset re-creates the supported store (Close, Initialize) before loading, so nothing of the
 *   previous document survives.
 * - The current document is built by pruning the supported document in place while the
 *   store records the edits, which are then taken back: no copy of the document. It is kept
 *   only when it converted; a failing rebuild leaves the previous current document and sets.
 */
#include "scanlld/settings/CZBRScannerSettingsBase.h"

#include "platform/base/winerror.h"
#include "platform/registry/winreg.h"

#include "foundation/trace/FuncTrace.h"

#include "scanlld/settings/SettingsXml.h"

using settings::AttributeIs;

namespace {

// The fallback reader shared by every settings object. The constructor and SetDisableButtonsReader
// both point to it, so m_pDisableButtonsReader is never null.
RegistryDisableButtonsReader g_registryDisableButtons;

const WCHAR kDocumentSources[] = u"//Item[@Name=\"DocumentSource\"]";

/* ADF 1, Flatbed and Transparency 2, anything else 0. */
int sourceClass(const std::u16string &type)
{
    // The classes are bits so that PairDocumentSources can OR two sources together: ADF (1) with
    // Flatbed or Transparency (2) gives 3, while two flatbed-class sources give only 2.
    if (type == u"ADF")
        return 1;
    if (type == u"Flatbed" || type == u"Transparency")
        return 2;
    return 0;
}

} // namespace

DWORD RegistryDisableButtonsReader::ReadDisableButtons(const std::u16string &modelCode)
{
    std::u16string path = u"Software\\Pelmora\\" + modelCode;
    HKEY key = nullptr;
    // KEY_WOW64_32KEY reads the 32-bit registry view. A key that cannot be opened answers 0, so no
    // bits are set.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key)
        != ERROR_SUCCESS)
        return 0;
    DWORD value = 0;
    DWORD type = 0;
    // size is in-out. Checking the returned type and size rejects a value of another type or
    // length, which then answers 0.
    DWORD size = sizeof value;
    LSTATUS status = RegQueryValueExW(key, u"DisableButtons", nullptr, &type,
                                      reinterpret_cast<LPBYTE>(&value), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value ? value : 0;
}

CZBRScannerSettingsBase::CZBRScannerSettingsBase()
    : m_pDisableButtonsReader(&g_registryDisableButtons)
{
    // The store is ready from construction, so GetSupported and BuildCurrent can run before Reset.
    // Reset closes and re-initializes it.
    m_xmlSupported.Initialize();
}

CZBRScannerSettingsBase::~CZBRScannerSettingsBase()
{
    m_xmlSupported.Close();
}

CZBRScannerSettingsBase::ContextGuard::ContextGuard(XmlStoreRoot &store)
    : store_(store), context_(store.SaveContext())
{
}

CZBRScannerSettingsBase::ContextGuard::~ContextGuard()
{
    if (context_) {
        store_.RestoreContext(context_);
        store_.FreeContext(context_);
    }
}

bool CZBRScannerSettingsBase::SetNetworkData(MSXML6StoreBSTR &)
{
    return false;
}

bool CZBRScannerSettingsBase::IsGamma16Bit()
{
    return false;
}

void CZBRScannerSettingsBase::SetDisableButtonsReader(DisableButtonsReader *pReader)
{
    // Passing null puts the registry reader back.
    m_pDisableButtonsReader = pReader ? pReader : &g_registryDisableButtons;
}

BSTR CZBRScannerSettingsBase::GetSupported()
{
    BSTR result = nullptr;
    FUNC_TRACE(u"GetSupported");
    if (!HasDeviceData())
        return result;
    _bstr_t text;
    // The copy is made only when serialization succeeds; otherwise the result stays null.
    if (m_xmlSupported.GetDocumentXML(text))
        result = settings::CopyBstr(text);
    return result;
}

BSTR CZBRScannerSettingsBase::GetCurrent()
{
    return settings::CopyBstr(m_bstrCurrent.get());
}

bool CZBRScannerSettingsBase::BuildCurrent(platform::UniqueBstr &current)
{
    if (!HasDeviceData())
        return false;
    MSXML6StoreBSTR &store = m_xmlSupported;
    _bstr_t text;
    bool converted = false;
    /* Kept as a load of its text would leave it (inside a caller's recording, with its other
     * edits), then pruned to what is chosen and given back. */
    store.SettleAsLoaded();
    // Edits are recorded from this mark, so UndoChanges reverts exactly the pruning below and
    // leaves earlier recorded edits in place.
    size_t mark = store.BeginChanges();
    {
        // The guard is destroyed after UndoChanges, so the cursor is restored on the document as
        // it was given back.
        ContextGuard guard(store);
        if (store.SelectNode(u"/*")) {
            RemoveNonCurrentItems(store);
            // Each Limits element is deleted in turn. The loop stops when none is selected or a
            // delete fails.
            while (store.SelectNode(u"//Limits") && store.DeleteNode()) { }
            // The document element is reselected because deletions moved the cursor, and
            // ConvertCurrentSettings reads from the cursor.
            store.SelectNode(u"/*");
            // The text is taken before conversion. If serialization fails, conversion is skipped
            // and converted stays false.
            converted = store.GetDocumentXML(text) && ConvertCurrentSettings(store);
        }
        store.UndoChanges(mark);
    }
    store.EndChanges();
    // Only on success is the caller's BSTR replaced; on failure it keeps its previous document.
    if (converted) {
        // Detach hands ownership of the BSTR to current, whose reset frees the old one.
        current.reset(text.Detach());
        return true;
    }
    LOG_ERROR(u"UpdateCurrent failed because ConvertXmlToSettings failed");
    return false;
}

bool CZBRScannerSettingsBase::UpdateCurrent()
{
    bool result = false;
    FUNC_TRACE(u"UpdateCurrent");
    FUNC_TRACE_RETURN(SetReturnBool, &result);
    if (!HasDeviceData())
        return result;
    result = BuildCurrent(m_bstrCurrent);
    return result;
}

void CZBRScannerSettingsBase::PruneDocumentSources()
{
    // A zero mask does nothing. The MoveToNextSelected test requires a second DocumentSource item,
    // so a lone source is never removed.
    DWORD mask = GetDisableButtons();
    if (!mask || !m_xmlSupported.SelectNode(kDocumentSources)
        || !m_xmlSupported.MoveToNextSelected())
        return;
    bool selected;
    // Bit 0x8000 removes the ADF source. Otherwise (only 0x4000 set) the Flatbed source is
    // removed, or the Tray source when there is no Flatbed.
    if (mask & 0x8000)
        selected = m_xmlSupported.SelectNode(u"//Item[@Name=\"DocumentSource\"][@Type=\"ADF\"]");
    else
        selected = m_xmlSupported.SelectNode(u"//Item[@Name=\"DocumentSource\"][@Type=\"Flatbed\"]")
            || m_xmlSupported.SelectNode(u"//Item[@Name=\"DocumentSource\"][@Type=\"Tray\"]");
    if (!selected || !m_xmlSupported.DeleteNode())
        return;
    // With one source left, the FixedMultiSource mode is removed and SingleSource is marked
    // current and default.
    if (m_xmlSupported.SelectNode(u"//DocumentSourceModes//Value[.=\"FixedMultiSource\"]"))
        m_xmlSupported.DeleteNode();
    if (m_xmlSupported.SelectNode(u"//DocumentSourceModes//Value[.=\"SingleSource\"]")) {
        m_xmlSupported.SetAttribute(u"IsCurrent", u"true");
        m_xmlSupported.SetAttribute(u"IsDefault", u"true");
    }
}

bool CZBRScannerSettingsBase::PairDocumentSources()
{
    std::u16string first;
    // A first source without a Type makes Reset fail.
    if (!m_xmlSupported.SelectNode(kDocumentSources)
        || !settings::Attribute(m_xmlSupported, u"Type", first))
        return false;
    int classes = sourceClass(first);
    std::u16string second;
    // A second source is optional. For example, ADF then Flatbed gives 1|2 = 3 and sets the flag,
    // while ADF alone gives 1 and clears it.
    if (m_xmlSupported.MoveToNextSelected() && settings::Attribute(m_xmlSupported, u"Type", second))
        classes |= sourceClass(second);
    m_bAdfWithFlatbed = classes == 3;
    return true;
}

bool CZBRScannerSettingsBase::Reset()
{
    bool result = false;
    FUNC_TRACE(u"Reset");
    FUNC_TRACE_RETURN(SetReturnBool, &result);
    BSTR loaded = nullptr;
    // A missing loader fails before the store is touched, so the previous documents survive.
    if (!m_pResourceLoader || !m_pResourceLoader->LoadSupportedSettingsXml(&loaded)) {
        LOG_ERROR(u"Reset failed because "
                  u"CZBRBaseLLD::GetXMLfromResources(IDR_XML_SUPPORTED_SETTINGS) failed");
        return result;
    }
    // description owns the loaded BSTR and frees it on every return.
    platform::UniqueBstr description(loaded);
    m_xmlSupported.Close();
    m_xmlSupported.Initialize();
    // The flag is cleared before parsing, so a failed Reset leaves it false.
    m_bAdfWithFlatbed = false;
    const WCHAR *text = description.get() ? description.get() : u"";
    if (!settings::LoadDocument(m_xmlSupported, text)) {
        LOG_ERROR(u"Reset failed because cannot parse IDR_XML_SUPPORTED_SETTINGS - %s", text);
        return result;
    }
    // Pruning runs before pairing so that m_bAdfWithFlatbed reflects the sources that remain. The
    // scanner's values are applied before the current document is built from them.
    PruneDocumentSources();
    if (!PairDocumentSources()) {
        LOG_ERROR(u"Reset failed because cannot parse IDR_XML_SUPPORTED_SETTINGS - %s", text);
        return result;
    }
    if (!ApplyNvData()) {
        LOG_ERROR(u"Reset failed because ApplyNvData() failed");
        return result;
    }
    if (!UpdateCurrent()) {
        LOG_ERROR(u"Reset failed because UpdateCurrent() failed");
        return result;
    }
    result = true;
    return result;
}

DWORD CZBRScannerSettingsBase::GetDisableButtons()
{
    // Only bits 0x8000 and 0x4000 survive: for example, 0xC001 gives 0xC000 and 0x0001 gives 0.
    return m_pDisableButtonsReader->ReadDisableButtons(m_strModelCode) & 0xC000;
}

bool CZBRScannerSettingsBase::RemoveNonCurrentItems(MSXML6StoreBSTR &store, bool *pbEmptied)
{
    // The flag is cleared first, so every path that does not empty the node reports false.
    if (pbEmptied)
        *pbEmptied = false;
    // A node without children has nothing to prune, and the cursor stays on it.
    if (!store.MoveToFirstChild())
        return true;
    for (;;) {
        _bstr_t nameText;
        if (!store.GetNodeName(nameText)) {
            std::u16string path;
            GetNodeXPath(store, path);
            LOG_ERROR(u"RemoveNonCurrentItems failed because GetCurrentNodeName(%s)", path.c_str());
            return false;
        }
        // A child that is not a container is pruned recursively. If it ends empty, it is deleted
        // and the scan restarts at the first remaining child. When no child remains, this node
        // reports itself emptied.
        if (nameText != u"List" && nameText != u"Enum") {
            bool emptied = false;
            if (!RemoveNonCurrentItems(store, &emptied))
                return false;
            if (emptied) {
                store.DeleteNode();
                if (!store.MoveToFirstChild()) {
                    if (pbEmptied)
                        *pbEmptied = true;
                    return true;
                }
                continue;
            }
            if (!store.MoveToNextSibling())
                break;
            continue;
        }
        /* A container: keep the items that are current, set or for setup. */
        bool containerEmpty = !store.MoveToFirstChild();
        while (!containerEmpty) {
            // Any one of the three attributes is enough to keep the item.
            if (AttributeIs(store, u"IsCurrent", u"true") || AttributeIs(store, u"Usage", u"Setup")
                || AttributeIs(store, u"IsSet", u"true")) {
                if (!RemoveNonCurrentItems(store))
                    return false;
                if (!store.MoveToNextSibling())
                    break;
            } else {
                store.DeleteNode();
                containerEmpty = !store.MoveToFirstChild();
            }
        }
        if (containerEmpty) {
            store.DeleteNode();
            if (!store.MoveToFirstChild()) {
                if (pbEmptied)
                    *pbEmptied = true;
                return true;
            }
            continue;
        }
        // The cursor climbs from the last item back to the container before moving to the
        // container's sibling.
        store.MoveToParent();
        if (!store.MoveToNextSibling())
            break;
    }
    // The cursor ends on the node the call started on, which the recursive callers rely on.
    store.MoveToParent();
    return true;
}

bool CZBRScannerSettingsBase::RemoveModuleItems(MSXML6StoreBSTR &store)
{
    ContextGuard guard(store);
    // Finding no match counts as success.
    if (!store.SelectNode(u"//*[@ModuleID]"))
        return true;
    do {
        // A failing delete answers false, and the deletions already made remain. The guard
        // restores only the cursor.
        if (!store.DeleteNode())
            return false;
    } while (store.MoveToNextSelected());
    return true;
}

ScanParameterSet &CZBRScannerSettingsBase::SelectedSet()
{
    // Set 2 is answered whenever the flag is set; m_bSecondSetValid is not consulted here.
    return m_bSecondSetSelected ? m_Set2 : m_Set1;
}

std::u16string CZBRScannerSettingsBase::GetDocumentSourceID()
{
    return SelectedSet().documentSourceID;
}

void CZBRScannerSettingsBase::GetGammaTable(BYTE **ppRed, BYTE **ppGreen, BYTE **ppBlue,
                                            WORD *pSize)
{
    FUNC_TRACE(u"GetGammaTable");
    ScanParameterSet &set = SelectedSet();
    if (ppRed)
        *ppRed = set.red();
    if (ppGreen)
        *ppGreen = set.green();
    if (ppBlue)
        *ppBlue = set.blue();
    if (pSize)
        *pSize = IsGamma16Bit() ? 512 : 256;
}

WORD *CZBRScannerSettingsBase::GetMartix()
{
    FUNC_TRACE(u"GetMartix");
    // The flag is read directly rather than through SelectedSet, so an override of SelectedSet
    // does not change which matrix is returned.
    return m_bSecondSetSelected ? m_Set2.matrix : m_Set1.matrix;
}
