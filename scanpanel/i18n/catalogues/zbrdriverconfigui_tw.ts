<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW" sourcelanguage="en">
<context>
    <name>Global</name>
    <message>
        <source>Device settings</source>
        <translation>裝置設定</translation>
    </message>
    <message>
        <source>Driver settings</source>
        <translation>驅動程式設定</translation>
    </message>
    <message>
        <source>Application settings</source>
        <translation>應用程式設定</translation>
    </message>
</context>
<context>
    <name>KPScannerQTModuleConfigPanel</name>
    <message>
        <source>Properties</source>
        <translation>內容</translation>
    </message>
    <message>
        <source>This option can only be changed when the scanner properties windows are opened from the Windows Control Panel.</source>
        <translation>只有從 Windows 控制台開啟掃描器內容視窗時才能變更此選項。</translation>
    </message>
    <message>
        <source>You need administrative privileges to change this setting.</source>
        <translation>您需要系統管理員權限才能變更此設定。</translation>
    </message>
</context>
<context>
    <name>DriversConfig</name>
    <message>
        <source>Form</source>
        <translation>表單</translation>
    </message>
    <message>
        <source>General</source>
        <translation>一般</translation>
    </message>
    <message>
        <source>Lock settings</source>
        <translation>鎖定設定</translation>
    </message>
    <message>
        <source>Select to prevent the interface options from being changed by a user.</source>
        <translation>選取此項可防止使用者變更介面選項。</translation>
    </message>
    <message>
        <source>Default preset:</source>
        <translation>預設的預設組：</translation>
    </message>
    <message>
        <source>Select a default preset for the TWAIN interface.</source>
        <translation>為 TWAIN 介面選取預設的預設組。</translation>
    </message>
    <message>
        <source>TWAIN driver</source>
        <translation>TWAIN 驅動程式</translation>
    </message>
    <message>
        <source>Auto transfer</source>
        <translation>自動傳輸</translation>
    </message>
    <message>
        <source>Scanning and transfer starts when the scanner detects media.</source>
        <translation>掃描器偵測到媒體時開始掃描和傳輸。</translation>
    </message>
    <message>
        <source>Auto close on transfer</source>
        <translation>傳輸後自動關閉</translation>
    </message>
    <message>
        <source>The interface closes automatically when scanning is complete.</source>
        <translation>掃描完成時介面會自動關閉。</translation>
    </message>
    <message>
        <source>Force UI-less</source>
        <translation>強制無介面</translation>
    </message>
    <message>
        <source>For use with applications that do not normally support UI-less mode.</source>
        <translation>用於通常不支援無介面模式的應用程式。</translation>
    </message>
    <message>
        <source>Preset overrides capabilities</source>
        <translation>預設組覆寫功能設定</translation>
    </message>
    <message>
        <source>The default preset will override any changes made by the calling application.</source>
        <translation>預設的預設組將覆寫呼叫應用程式所做的任何變更。</translation>
    </message>
    <message>
        <source>Fail open if scanner not present</source>
        <translation>掃描器不存在時開啟失敗</translation>
    </message>
    <message>
        <source>Prevents the driver from opening if the scanner is not connected.</source>
        <translation>掃描器未連接時防止開啟驅動程式。</translation>
    </message>
    <message>
        <source>Enable user compression</source>
        <translation>啟用使用者壓縮</translation>
    </message>
    <message>
        <source>Allows the user to specify the type of compression used.</source>
        <translation>允許使用者指定使用的壓縮類型。</translation>
    </message>
    <message>
        <source>Remember compression</source>
        <translation>記住壓縮設定</translation>
    </message>
    <message>
        <source>Compression settings will be saved and loaded from presets and last used settings.</source>
        <translation>壓縮設定將隨預設組和上次使用的設定一起儲存和載入。</translation>
    </message>
    <message>
        <source>Suppress TWCC_CAPSEQERROR</source>
        <translation>隱藏 TWCC_CAPSEQERROR</translation>
    </message>
    <message>
        <source>Return default value if there is a TWCC_CAPSEQERROR error</source>
        <translation>發生 TWCC_CAPSEQERROR 錯誤時傳回預設值</translation>
    </message>
    <message>
        <source>Make TWAIN topmost UI</source>
        <translation>使 TWAIN 介面置頂</translation>
    </message>
    <message>
        <source>Always show the TWAIN interface in front of all other open windows. </source>
        <translation>一律將 TWAIN 介面顯示在所有其他開啟的視窗之前。 </translation>
    </message>
    <message>
        <source>WIA driver</source>
        <translation>WIA 驅動程式</translation>
    </message>
    <message>
        <source>Use default WIA UI</source>
        <translation>使用預設 WIA 介面</translation>
    </message>
    <message>
        <source>Use the Microsoft WIA interface instead of the scanner's custom interface.</source>
        <translation>使用 Microsoft WIA 介面代替掃描器的自訂介面。</translation>
    </message>
    <message>
        <source>Emulate WIA 1.0</source>
        <translation>模擬 WIA 1.0</translation>
    </message>
    <message>
        <source>Select to display the scanner's custom interface in WIA 1.0 applications.</source>
        <translation>選取此項可在 WIA 1.0 應用程式中顯示掃描器的自訂介面。</translation>
    </message>
</context>
<context>
    <name>CKPScannerQTModuleBase</name>
    <message>
        <source>Default settings</source>
        <translation>預設設定</translation>
    </message>
    <message>
        <source>Last used settings</source>
        <translation>上次使用的設定</translation>
    </message>
    <message>
        <source>Attention!</source>
        <translation>注意！</translation>
    </message>
    <message>
        <source>Power cycle the scanner and click OK.</source>
        <translation>請關閉掃描器電源後再重新開啟，然後按一下「確定」。</translation>
    </message>
    <message>
        <source>This will change WIA driver behaviour. Do you want to continue?</source>
        <translation>這將變更 WIA 驅動程式的行為。是否要繼續？</translation>
    </message>
</context>
</TS>
