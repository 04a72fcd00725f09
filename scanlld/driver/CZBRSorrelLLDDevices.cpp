/*
 * Buttons, sensors, indicators, paper controls and the LCD of CZBRSorrelLLD: the two reads of
 * the process's button table, and the operations that address the scanner's parts through an
 * item of the supported settings document, selected by the client's XPath (an indicator item's
 * work is done by Indicators).
 *
 * Decisions:
 * - A u32 argument is read from pIn only when stSizeIn holds four bytes: SetIndicator checks the
 *   size (0x8005) before it looks at the segment number, ExecControl before the item.
 * - Null output pointers answer 0x8005 before anything is taken from the button table or sent.
 * - WriteToLCD: a missing or unreadable "F%dN%d" text answers 0x800A. The record is sized for
 *   the function (f x 1086 bytes of display data behind the 10-byte header) and the input must
 *   hold all of it: f below 1 or above 255 (the header keeps f in one byte), or an input
 *   shorter than f x 1086 bytes, answers 0x8005. Input beyond f x 1086 bytes is not sent.
 *   The number goes into the header modulo 2^16, as the engine's 16-bit field takes it.
 * - WriteToLCD runs in every state, while the calibration thread runs included: its send, its
 *   time-out and the read of its error are one exchange under the engine command lock, so
 *   neither the thread's commands nor their errors mix with it, and a time-out of the thread's
 *   shortens no wait of the LCD's command, nor the reverse.
 * - A failing paper control (eject, rewind) or object position answers the engine's error.
 * - A command that failed without an engine code answers 0x8002, never success.
 * - MediaCheck is the engine's MEDIA CHECK in the generation of the command interface; the
 *   classic form asks check type 0.
 * - Interrupt records with more than five indices run into the function number byte; they are
 *   taken as they come (the button table reads them).
 */
#include "scanlld/driver/CZBRSorrelLLD.h"

#include <array>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/trace/FuncTrace.h"
#include "foundation/util/StringUtil.h"
#include "foundation/xmlstore/MSXML6StoreBSTR.h"

#include "scanlld/driver/ButtonTable.h"
#include "scanlld/driver/DeviceItem.h"
#include "scanlld/driver/DriverArguments.h"
#include "scanlld/result/LLDError.h"
#include "scanlld/settings/SettingsDeviceData.h"

namespace {

constexpr BYTE kAbilityButtons = 0x04;

constexpr BYTE kMediaPaper = 0x01;
constexpr BYTE kMediaTrayMask = 0x30;
constexpr BYTE kMediaRearTray = 0x10;
constexpr BYTE kMediaFrontTray = 0x20;

constexpr BYTE kPaperEject = 1;
constexpr BYTE kPaperRewind = 2;
constexpr BYTE kReleaseJob = 2;

constexpr int kLcdEntrySize = 1086;
constexpr int kLcdHeaderSize = 10;
constexpr int kLcdMaxFunction = 255;
constexpr int kLcdNumberBase = 4000;
constexpr size_t kLcdNumberByte = 7;
constexpr size_t kLcdFunctionByte = 9;

/* A client text for the logs: a null BSTR prints as empty. */
const WCHAR *textOf(BSTR text)
{
    return text ? text : u"";
}

bool hasButtons()
{
    return (g_InquiryCopy.get(SorrelInq::AbilityEx2) & kAbilityButtons) != 0;
}

void writeState(PVOID pOut, DWORD value)
{
    std::memcpy(pOut, &value, sizeof(DWORD));
}

/* The literal at the front of text, moved past; false when text does not start with it. */
bool scanLiteral(const WCHAR *&text, std::u16string_view literal)
{
    if (std::u16string_view(text).substr(0, literal.size()) != literal)
        return false;
    text += literal.size();
    return true;
}

/* A "%d" conversion: white space, an optional sign and at least one digit; an out-of-range
 * number stops at the limit of int. */
bool scanInt(const WCHAR *&text, int &value)
{
    const WCHAR *p = text;
    while (*p == u' ' || (*p >= u'\t' && *p <= u'\r'))
        ++p;
    bool negative = *p == u'-';
    if (*p == u'-' || *p == u'+')
        ++p;
    if (*p < u'0' || *p > u'9')
        return false;
    long long number = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        if (number <= INT_MAX)
            number = number * 10 + (*p - u'0');
    }
    if (negative)
        number = -number;
    value = static_cast<int>(number < INT_MIN ? INT_MIN : number > INT_MAX ? INT_MAX : number);
    text = p;
    return true;
}

/* The index of an item ID "Button%d"; false when the ID does not read so. */
bool parseButtonIndex(const std::u16string &id, int &index)
{
    const WCHAR *p = id.c_str();
    return scanLiteral(p, u"Button") && scanInt(p, index);
}

/* The Buttons document of the pending presses. */
std::u16string buttonsDocument(const std::array<BYTE, kButtonCount> &pending, BYTE function)
{
    std::u16string document = u"<Buttons>\r\n";
    for (DWORD i = 0; i < kButtonCount; ++i) {
        if (pending[i] == BUTTON_NONE)
            continue;
        document += FormatString(u"<Button ID=\"%u\">\r\n", i);
        document += FormatString(u"<Event Function=\"%u\">%s</Event>\r\n", unsigned {function},
                                 pending[i] == BUTTON_SHORT ? u"Short" : u"Long");
        document += FormatString(
            u"<XPath><![CDATA[/Scanner/Buttons/List/Item[@ID=\"Button%u\"]]]></XPath>\r\n", i);
        document += u"</Button>\r\n";
    }
    document += u"</Buttons>";
    return document;
}

} // namespace

DWORD CZBRSorrelLLD::SelectDeviceItem(MSXML6StoreBSTR &store, BSTR strIn, const WCHAR *szOperation)
{
    platform::UniqueBstr supported(m_pSettings->GetSupported());
    if (!supported || !store.LoadXML(supported.get()))
        return LLD_ERR_UNEXPECTED;
    if (!strIn || !store.SelectNode(strIn)) {
        LOG_ERROR(u"%s failed because SetContext failed - %s", szOperation, textOf(strIn));
        return LLD_ERR_INVALID_XML_VALUE;
    }
    return 0;
}

DWORD CZBRSorrelLLD::PollButtons(BSTR *pstrOut)
{
    DWORD dwResult = 0;
    FUNC_TRACE(u"PollButtons");
    FUNC_TRACE_RETURN(SetReturnDWORD, &dwResult);
    if (!pstrOut)
        return dwResult = LLD_ERR_INVALID_PARAMETER;
    if (!StatePermits(m_ulStatus == LLD_STATUS_LOCKED, u"PollButtons"))
        return dwResult = LLD_ERR_WRONG_SEQUENCE;
    if (!hasButtons())
        return dwResult = LLD_ERR_INVALID_XML_VALUE;
    if (!platform::UniqueBstr(m_pSettings->GetSupported()))
        return dwResult = LLD_ERR_UNEXPECTED;

    BYTE function = 0;
    std::array<BYTE, kButtonCount> pending = ProcessButtonTable().TakeAll(function);
    std::u16string document = buttonsDocument(pending, function);
    return dwResult = StoreBstr(document, pstrOut);
}

DWORD CZBRSorrelLLD::PollButton(PVOID pOut, BSTR strIn)
{
    DWORD dwResult = 0;
    FUNC_TRACE(u"PollButton");
    FUNC_TRACE_RETURN(SetReturnDWORD, &dwResult, u"strIn = %s", textOf(strIn));
    if (!pOut)
        return dwResult = LLD_ERR_INVALID_PARAMETER;
    writeState(pOut, 0);
    if (!hasButtons()) {
        LOG_ERROR(u"PollButton failed because AbilityEx2 is %d",
                  g_InquiryCopy.get(SorrelInq::AbilityEx2));
        return dwResult = LLD_ERR_INVALID_XML_VALUE;
    }
    MSXML6StoreBSTR store;
    if ((dwResult = SelectDeviceItem(store, strIn, u"PollButton")) != 0)
        return dwResult;
    std::u16string type;
    if (!ReadItemAttribute(store, u"Type", type))
        return dwResult = LLD_ERR_UNEXPECTED;

    /* The feeder's buttons take the first pending press of their kind, in any state. */
    if (type == u"DFDIgnore" || type == u"DFDStop") {
        if (ProcessButtonTable().TakeFirst(type == u"DFDIgnore" ? BUTTON_SHORT : BUTTON_LONG))
            writeState(pOut, 1);
        return dwResult;
    }

    if (!StatePermits(m_ulStatus == LLD_STATUS_LOCKED, u"PollButton"))
        return dwResult = LLD_ERR_WRONG_SEQUENCE;
    std::u16string id;
    if (!ReadItemAttribute(store, u"ID", id)) {
        LOG_ERROR(u"PollButton failed to GetAttribute ID");
        return dwResult = LLD_ERR_UNEXPECTED;
    }
    int index = 0;
    if (!parseButtonIndex(id, index)) {
        LOG_ERROR(u"PollButton failed because of bad format of strN - %s", id.c_str());
        return dwResult = LLD_ERR_UNEXPECTED;
    }
    if (index < 0 || index >= static_cast<int>(kButtonCount)) {
        LOG_ERROR(u"PollButton failed because of bad button index - %d", index);
        return dwResult = LLD_ERR_INVALID_XML_VALUE;
    }
    writeState(pOut, ProcessButtonTable().Take(static_cast<DWORD>(index)));
    return dwResult;
}

DWORD CZBRSorrelLLD::PollSensor(PVOID pOut, BSTR strIn)
{
    DWORD dwResult = 0;
    FUNC_TRACE(u"PollSensor");
    FUNC_TRACE_RETURN(SetReturnDWORD, &dwResult, u"strIn = %s", textOf(strIn));
    if (!pOut)
        return dwResult = LLD_ERR_INVALID_PARAMETER;
    writeState(pOut, 0);
    if (!StatePermits(m_ulStatus == LLD_STATUS_LOCKED, u"PollSensor"))
        return dwResult = LLD_ERR_WRONG_SEQUENCE;
    MSXML6StoreBSTR store;
    if ((dwResult = SelectDeviceItem(store, strIn, u"PollSensor")) != 0)
        return dwResult;
    std::u16string usage;
    if (!ReadItemAttribute(store, u"Usage", usage) || usage != u"Poll") {
        LOG_ERROR(u"PollSensor failed because GetAttribute \"Usage\" failed");
        return dwResult = LLD_ERR_UNEXPECTED;
    }
    std::u16string type;
    if (!ReadItemAttribute(store, u"Type", type))
        return dwResult = LLD_ERR_UNEXPECTED;

    if (type == u"Media") {
        /* Sensor item -> List -> Sensors -> the document source item. */
        for (int level = 0; level < 3; ++level) {
            if (!store.MoveToParent()) {
                LOG_ERROR(u"PollSensor failed because MoveToParent failed");
                return dwResult = LLD_ERR_UNEXPECTED;
            }
        }
        std::u16string sourceType;
        if (!ReadItemAttribute(store, u"Type", sourceType)) {
            LOG_ERROR(u"PollSensor failed because GetAttribute \"Type\" of the document "
                      u"source failed");
            return dwResult = LLD_ERR_UNEXPECTED;
        }
        if (sourceType != u"ADF" && sourceType != u"Feeder") {
            LOG_ERROR(u"PollSensor failed because of unsupported document source");
            return dwResult = LLD_ERR_INVALID_XML_VALUE;
        }
        std::u16string sourceId;
        ReadItemAttribute(store, u"ID", sourceId);
        m_SorrelScanner.SetTimeout(m_ulTimeout);
        BYTE status = 0;
        if ((dwResult = MediaCheck(&status)) != 0) {
            LOG_ERROR(u"PollSensor failed because MediaCheck failed with %d", dwResult);
            return dwResult;
        }
        if (status & kMediaPaper) {
            const BYTE tray = status & kMediaTrayMask;
            bool present = false;
            if (sourceType == u"ADF")
                present = tray == 0;
            else
                present = tray == (sourceId == u"RearTray" ? kMediaRearTray : kMediaFrontTray);
            writeState(pOut, present ? 1 : 0);
        }
        return dwResult;
    }

    if (type == u"Cover" || type == u"Lock") {
        const int sensed = type == u"Cover" ? SR_ERR_ADF_COVER_OPEN : SR_ERR_SCANNER_LOCKED;
        m_SorrelScanner.SetTimeout(m_ulTimeout);
        if (m_SorrelScanner.TestUnitReadyAuto())
            return dwResult;
        if (m_SorrelScanner.LastError() == sensed) {
            writeState(pOut, 1);
            return dwResult;
        }
        return dwResult = EngineError();
    }

    LOG_ERROR(u"PollSensor failed because of unrecognized sensor type or bad XPath");
    return dwResult = LLD_ERR_INVALID_XML_VALUE;
}

DWORD CZBRSorrelLLD::GetIndicator(PVOID pOut, SIZE_T *pstActualSizeOut, BSTR strIn)
{
    DWORD dwResult = 0;
    FUNC_TRACE(u"GetIndicator");
    FUNC_TRACE_RETURN(SetReturnDWORD, &dwResult, u"strIn = %s", textOf(strIn));
    if (!StatePermits(m_ulStatus == LLD_STATUS_LOCKED, u"GetIndicator"))
        return dwResult = LLD_ERR_WRONG_SEQUENCE;
    MSXML6StoreBSTR store;
    if ((dwResult = SelectDeviceItem(store, strIn, u"GetIndicator")) != 0)
        return dwResult;
    return dwResult = m_Indicators.Get(store, pOut, pstActualSizeOut, m_ulShortTimeout);
}

DWORD CZBRSorrelLLD::SetIndicator(PVOID pIn, SIZE_T stSizeIn, BSTR strIn)
{
    DWORD dwResult = 0;
    FUNC_TRACE(u"SetIndicator");
    FUNC_TRACE_RETURN(SetReturnDWORD, &dwResult, u"strIn = %s", textOf(strIn));
    if (!StatePermits(m_ulStatus == LLD_STATUS_LOCKED, u"SetIndicator"))
        return dwResult = LLD_ERR_WRONG_SEQUENCE;
    DWORD segment = 0;
    if (!ReadControlU32(pIn, stSizeIn, segment)) {
        LOG_ERROR(u"SetIndicator failed because *stSizeIn = %d", static_cast<int>(stSizeIn));
        return dwResult = LLD_ERR_INVALID_PARAMETER;
    }
    if (segment > m_ulMaxSegment) {
        LOG_ERROR(u"SetIndicator failed because *pIn = %d", segment);
        return dwResult = LLD_ERR_INVALID_XML_VALUE;
    }
    MSXML6StoreBSTR store;
    if ((dwResult = SelectDeviceItem(store, strIn, u"SetIndicator")) != 0)
        return dwResult;
    return dwResult = m_Indicators.Set(store, segment, m_ulShortTimeout);
}

DWORD CZBRSorrelLLD::ExecControl(PVOID pIn, SIZE_T stSizeIn, BSTR strIn)
{
    DWORD dwResult = 0;
    FUNC_TRACE(u"ExecControl");
    FUNC_TRACE_RETURN(SetReturnDWORD, &dwResult, u"strIn = %s", textOf(strIn));
    if (!StatePermits(m_ulStatus == LLD_STATUS_LOCKED, u"ExecControl"))
        return dwResult = LLD_ERR_WRONG_SEQUENCE;
    DWORD argument = 0;
    if (!ReadControlU32(pIn, stSizeIn, argument)) {
        LOG_ERROR(u"ExecControl failed because stSizeIn = %d", static_cast<int>(stSizeIn));
        return dwResult = LLD_ERR_INVALID_PARAMETER;
    }
    MSXML6StoreBSTR store;
    if ((dwResult = SelectDeviceItem(store, strIn, u"ExecControl")) != 0)
        return dwResult;
    std::u16string name;
    if (!ReadItemAttribute(store, u"Name", name)) {
        LOG_ERROR(u"ExecControl failed because GetAttribute Name");
        return dwResult = LLD_ERR_INVALID_XML_VALUE;
    }
    if (name != u"Control") {
        LOG_ERROR(u"ExecControl failed because of unsupported function - %s", name.c_str());
        return dwResult = LLD_ERR_INVALID_XML_VALUE;
    }
    std::u16string type;
    if (!ReadItemAttribute(store, u"Type", type)) {
        LOG_ERROR(u"ExecControl failed because GetAttribute \"Type\" failed");
        return dwResult = LLD_ERR_INVALID_XML_VALUE;
    }
    const bool newCommands = m_SorrelScanner.IsNewProtocol();

    if (type == u"Lamp") {
        /* The engine of the 12-byte protocol runs its lamp itself. */
        if (newCommands)
            return dwResult;
        m_SorrelScanner.SetTimeout(m_ulTimeout);
        if (!m_SorrelScanner.LampControl(argument != 0)) {
            LOG_ERROR(u"ExecControl failed because LampControl() failed");
            return dwResult = EngineError();
        }
        return dwResult;
    }

    if (type != u"Load" && type != u"Eject" && type != u"Rewind") {
        LOG_ERROR(u"ExecControl failed because of unsupported control");
        return dwResult = LLD_ERR_INVALID_XML_VALUE;
    }
    if (type != u"Load" && argument == 0) {
        LOG_WARN(u"%s (false) does nothing", type.c_str());
        return dwResult;
    }
    m_SorrelScanner.SetTimeout(m_ulTimeout);
    BYTE status = 0;
    const DWORD check = MediaCheck(&status);
    if (check != 0) {
        LOG_ERROR(u"ExecControl failed because MediaCheck failed with %d", check);
        return dwResult;
    }
    if (type == u"Load")
        return dwResult;

    const bool eject = type == u"Eject";
    if (eject && !newCommands) {
        if (!m_SorrelScanner.ObjectPositionAuto()) {
            LOG_ERROR(u"ExecControl failed because ObjectPosition() failed");
            return dwResult = EngineError();
        }
        return dwResult;
    }
    BOOL moved = TRUE;
    {
        CommandTimeoutScope release(m_SorrelScanner, m_ulReleaseTimeout);
        if (m_Job.m_bUnitReserved) {
            m_SorrelScanner.ReleaseUnitAuto(kReleaseJob);
            m_Job.m_bUnitReserved = 0;
        }
        if (newCommands)
            moved = m_SorrelScanner.SendPaperControlNew(eject ? kPaperEject : kPaperRewind);
    }
    if (!moved) {
        LOG_ERROR(u"ExecControl failed because SendPaperControlNew failed with %d",
                  m_SorrelScanner.LastError());
        return dwResult = EngineError();
    }
    return dwResult;
}

DWORD CZBRSorrelLLD::MediaCheck(BYTE *pbyStatus)
{
    return m_SorrelScanner.MediaCheckAuto(pbyStatus) ? 0 : EngineError();
}

DWORD CZBRSorrelLLD::WriteToLCD(PVOID pIn, SIZE_T stSizeIn, BSTR strIn)
{
    DWORD dwResult = 0;
    FUNC_TRACE(u"WriteToLCD");
    FUNC_TRACE_RETURN(SetReturnDWORD, &dwResult, u"strIn = %s, stSizeIn = %d", textOf(strIn),
                      static_cast<int>(stSizeIn));
    int function = 0;
    int number = 1;
    const WCHAR *text = strIn;
    if (!text || !scanLiteral(text, u"F") || !scanInt(text, function))
        return dwResult = LLD_ERR_NOT_IMPLEMENTED;
    if (scanLiteral(text, u"N"))
        scanInt(text, number);
    if (function < 1 || function > kLcdMaxFunction || !pIn
        || stSizeIn < static_cast<SIZE_T>(function) * kLcdEntrySize) {
        LOG_ERROR(u"WriteToLCD failed because stSizeIn = %d is too small for F%d",
                  static_cast<int>(stSizeIn), function);
        return dwResult = LLD_ERR_INVALID_PARAMETER;
    }
    const size_t dataSize = static_cast<size_t>(function) * kLcdEntrySize;
    std::vector<BYTE> record(kLcdHeaderSize + dataSize, 0);
    const WORD header = static_cast<WORD>(static_cast<unsigned>(number) + kLcdNumberBase);
    std::memcpy(record.data() + kLcdNumberByte, &header, sizeof header);
    record[kLcdFunctionByte] = static_cast<BYTE>(function);
    std::memcpy(record.data() + kLcdHeaderSize, pIn, dataSize);

    const CommandExchange exchange(m_SorrelScanner, m_ulTimeout);
    if (m_SorrelScanner.IsNewProtocol()
        && m_SorrelScanner.SendLCDDisplayData(record.data(), static_cast<DWORD>(record.size())))
        return dwResult;
    LOG_ERROR(u"WriteToLCD failed because SendLCDDisplayData failed");
    return dwResult = EngineError();
}
