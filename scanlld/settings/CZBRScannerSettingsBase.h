/*
 * CZBRScannerSettingsBase: the settings object's documents and rules. It holds the supported
 * document (the device description, pruned for this installation and completed with the
 * scanner's values, in which the client's choices are recorded) and the current document (the
 * chosen values only, as text), the scan parameter sets derived from it, and the rules that
 * merge a client's settings document (SetCurrent). The shared parsers (XPath of a node, gamma
 * and matrix texts, tone curve, numbers) live here too.
 *
 * Decisions:
 * - A virtual destructor, although the driver deletes the object through its concrete class.
 * - The document element is reached by selecting it (the root's element child), never by
 *   moving to the root: a comment may come first.
 * - A node whose ID or DependsOnValue holds a double quote has no path (GetNodeXPath answers
 *   false) and counts as not found: such a value would change what the path selects.
 * - SetCurrent builds everything in working copies and commits the supported document only
 *   when the new current document converted, so a refused change leaves the supported and
 *   current documents and every parameter set as they were.
 * - Client values of a Range are kept as sent only when the whole text is a plain decimal
 *   number; the grid test rounds to millionths. Frame arithmetic is 64-bit.
 * - ParseDouble answers 0 for infinities and NaN.
 *
 * Ownership: the driver object owns the settings object; the settings object owns its
 * documents and sets, and uses (does not own) the loader and the DisableButtons reader.
 * Thread rule: one thread at a time (the driver's device lock); no lock of its own.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/base/wintypes.h"
#include "platform/oleaut/bstr.h"

#include "foundation/logging/LogBlock.h"
#include "foundation/xmlstore/MSXML6StoreBSTR.h"

#include "scanlld/settings/ScanParameterSet.h"
#include "scanlld/settings/SettingsHost.h"

class CZBRScannerSettingsBase
{
public:
    CZBRScannerSettingsBase();
    virtual ~CZBRScannerSettingsBase();
    CZBRScannerSettingsBase(const CZBRScannerSettingsBase &) = delete;
    CZBRScannerSettingsBase &operator=(const CZBRScannerSettingsBase &) = delete;

    DECLARE_LOG_BLOCK(u"ZBR ScannerSettingsBase");

public:
    virtual bool HasDeviceData() = 0;
    virtual bool ConvertXmlToSettings(const WCHAR *strCurrentSettings) = 0;
    /* ConvertXmlToSettings over a document that is already a tree; the cursor is kept. */
    virtual bool ConvertCurrentSettings(MSXML6StoreBSTR &current) = 0;
    /* Network settings of the client's document; this design has none (false). */
    virtual bool SetNetworkData(MSXML6StoreBSTR &settings);
    virtual void SetSleepTimeout(int minutes) = 0;
    virtual void SetOffTimeout(int minutes) = 0;
    virtual bool ApplyNvData() = 0;
    virtual bool IsGamma16Bit();

    /* The loader of the device description; none until set (Reset then fails). */
    void SetResourceLoader(SettingsResourceLoader *pLoader) { m_pResourceLoader = pLoader; }
    /* The DisableButtons reader; the registry reader until set. */
    void SetDisableButtonsReader(DisableButtonsReader *pReader);

    /* A new BSTR of the supported document; null while HasDeviceData is false. */
    BSTR GetSupported();
    /* A new BSTR copy of the current document; null when there is none. */
    BSTR GetCurrent();
    bool UpdateCurrent();
    bool Reset();
    /* Merges a client's settings document: 0, 0x800C, 0x8002, 0x8004 or 0x8006. */
    DWORD SetCurrent(const WCHAR *strSettings);

    std::u16string GetDocumentSourceID();
    /* The selected set's tables; *pSize is 512 for 16-bit tables, else 256. */
    void GetGammaTable(BYTE **ppRed, BYTE **ppGreen, BYTE **ppBlue, WORD *pSize);
    /* The matrix of set 2 when it is selected, else of set 1 (there is no third-set form). */
    WORD *GetMartix();
    /* The DisableButtons value AND 0xC000. */
    DWORD GetDisableButtons();

    /* Prunes the children of the store's current node to what is chosen; the cursor ends on
     * that node. *pbEmptied tells that the node lost all its children. */
    bool RemoveNonCurrentItems(MSXML6StoreBSTR &store, bool *pbEmptied = nullptr);
    /* Deletes every element that carries a ModuleID attribute; the cursor is kept. */
    bool RemoveModuleItems(MSXML6StoreBSTR &store);

    /* The absolute path of the store's current node, with ID and DependsOnValue predicates;
     * the cursor is kept. False when there is no node or a predicate value holds '"'. */
    static bool GetNodeXPath(MSXML6StoreBSTR &store, std::u16string &path);
    /* 256 "0x%2X" tokens into the 8-bit or 16-bit 512-byte form; pbyData is written only on
     * success. */
    bool ParseGamma(const WCHAR *text, BYTE *pbyData);
    /* 9 "0x%3X" tokens; pMatrix is written only on success. */
    bool ParseMatrix(const WCHAR *text, WORD *pMatrix);
    static int CalcToneCurve(int level, int brightness, int contrast, double gamma);
    /* The number in the "C" locale; 0 for text that is not a finite number. */
    static double ParseDouble(const WCHAR *text);

    /*
     * Restores a saved cursor context of a store when the scope ends, and frees it. Owns the
     * context; lives on the stack of one thread.
     */
    class ContextGuard
    {
    public:
        explicit ContextGuard(XmlStoreRoot &store);
        ~ContextGuard();
        ContextGuard(const ContextGuard &) = delete;
        ContextGuard &operator=(const ContextGuard &) = delete;

    private:
        XmlStoreRoot &store_;
        XmlStoreContext *context_;
    };

    /* Identity and overscan, filled by the model's driver object. */
    std::u16string m_strProductName;
    std::u16string m_strVendorName;
    std::u16string m_strModelCode;
    DWORD m_dwProductID = 0;
    DWORD m_dwVendorID = 0;
    int m_nOverscanBorder = 500; /* thousandths of an inch */
    int m_nOverscanLeading = 400; /* 1/600 inch */
    int m_nOverscanTrailing = 200;
    bool m_bNetworkModel = false;
    std::u16string m_strDriverVersion = u"X, X, X, X";
    std::u16string m_strTWAINDSVersion = u"X, X, X, X";

    /* The parameter sets of the first and second document source, read by the scan path. */
    ScanParameterSet m_Set1;
    ScanParameterSet m_Set2;
    bool m_bSecondSetValid = false;
    bool m_bAdfWithFlatbed = false;
    bool m_bSecondSetSelected = false;

    /* The set the accessors answer. */
    virtual ScanParameterSet &SelectedSet();

protected:
    MSXML6StoreBSTR m_xmlSupported;
    platform::UniqueBstr m_bstrCurrent;

private:
    /* The current document of the supported document, converted; false (and nothing kept)
     * when it does not convert. The supported document is settled as a load of its text
     * would leave it, then pruned in place for the current document and given back. */
    bool BuildCurrent(platform::UniqueBstr &current);
    void PruneDocumentSources();
    bool PairDocumentSources();

    /* The rules of SetCurrent over the working copy W and the client's document C: each
     * answers 0 to go on or the code that ends the call, and raises result on adjustments. */
    struct PendingTimeouts;
    DWORD EnumRule(MSXML6StoreBSTR &W, MSXML6StoreBSTR &C, DWORD &result);
    DWORD ListRule(MSXML6StoreBSTR &W, MSXML6StoreBSTR &C);
    DWORD RangeRule(MSXML6StoreBSTR &W, MSXML6StoreBSTR &C, DWORD &result);
    /* Per document source that a client frame names, its set image sources: counted only
     * where its limits have LongLengthAtDPI, before any rule edits W. */
    using SourceCounts = std::vector<std::pair<std::u16string, int>>;
    SourceCounts CountSetImageSources(MSXML6StoreBSTR &W, MSXML6StoreBSTR &C);
    /* A frame's Limits path and the path of its document source; false when the frame's path
     * has no ImageSources step. */
    static bool FramePaths(const std::u16string &framePath, std::u16string &limitsPath,
                           std::u16string &sourcePath);
    DWORD FrameRule(MSXML6StoreBSTR &W, MSXML6StoreBSTR &C, const SourceCounts &sourcesBefore,
                    DWORD &result);
    DWORD TableRules(MSXML6StoreBSTR &W, MSXML6StoreBSTR &C);
    void StreamOptionRule(MSXML6StoreBSTR &W, MSXML6StoreBSTR &C);
    DWORD TimeoutRule(MSXML6StoreBSTR &W, MSXML6StoreBSTR &C, PendingTimeouts &timeouts);
    void EjectRule(MSXML6StoreBSTR &W, MSXML6StoreBSTR &C, DWORD &result);
    /* The path of a client node, selected in the working copy; logs "skipping" and answers
     * false when the node has no path or the copy has no such node. */
    bool MatchClientNode(MSXML6StoreBSTR &W, MSXML6StoreBSTR &C, std::u16string &path);
    /* The frame's maximum length (0 and a code on failure). */
    DWORD FrameMaxLength(MSXML6StoreBSTR &W, const std::u16string &framePath,
                         const std::u16string &sourcePath, int resolution,
                         const SourceCounts &sourcesBefore, long long &maximum);

    SettingsResourceLoader *m_pResourceLoader = nullptr;
    DisableButtonsReader *m_pDisableButtonsReader;
};
