<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW" sourcelanguage="en">
<context>
    <name>KPScannerQTModuleConfigPanel</name>
    <message>
        <source>Firmware version:</source>
        <translation>韌體版本：</translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation>序號：</translation>
    </message>
    <message>
        <source>LLD version:</source>
        <translation>LLD 版本：</translation>
    </message>
    <message>
        <source>Driver version:</source>
        <translation>驅動程式版本：</translation>
    </message>
    <message>
        <source>First scan on:</source>
        <translation>首次掃描日期：</translation>
    </message>
    <message>
        <source>Total number of pages scanned:</source>
        <translation>掃描總頁數：</translation>
    </message>
    <message>
        <source>From flatbed:</source>
        <translation>平台：</translation>
    </message>
    <message>
        <source>From ADF (simplex):</source>
        <translation>自動進紙器（單面）：</translation>
    </message>
    <message>
        <source>From ADF (duplex):</source>
        <translation>自動進紙器（雙面）：</translation>
    </message>
    <message>
        <source>Pad scan:</source>
        <translation>分紙墊掃描：</translation>
    </message>
    <message>
        <source>Scans since rollers were last:</source>
        <translation>自上次處理滾輪以來的掃描數：</translation>
    </message>
    <message>
        <source>Cleaned:</source>
        <translation>清潔：</translation>
    </message>
    <message>
        <source>Replaced:</source>
        <translation>更換：</translation>
    </message>
    <message>
        <source>Multifeed:</source>
        <translation>多頁進紙：</translation>
    </message>
    <message>
        <source>Jam:</source>
        <translation>夾紙：</translation>
    </message>
    <message>
        <source>Calibrate</source>
        <translation>校準</translation>
    </message>
    <message>
        <source>Calibrate Scanner</source>
        <translation>校準掃描器</translation>
    </message>
    <message>
        <source>Check for &amp;firmware update</source>
        <translation>檢查韌體更新(&amp;F)</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Power settings</source>
        <translation>電源設定</translation>
    </message>
    <message>
        <source>&amp;Sleep mode:</source>
        <translation>睡眠模式(&amp;S)：</translation>
    </message>
    <message>
        <source>&amp;Power off:</source>
        <translation>關閉電源(&amp;P)：</translation>
    </message>
    <message>
        <source> minute(s)</source>
        <translation> 分鐘</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;ff</source>
        <translation>關閉燈(&amp;F)</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;n</source>
        <translation>開啟燈(&amp;N)</translation>
    </message>
    <message>
        <source>Reset device</source>
        <translation>重設裝置</translation>
    </message>
</context>
<context>
    <name>KPScannerQTModule</name>
    <message>
        <source>Set scanner to low power now</source>
        <translation>立即將掃描器設為低功耗模式</translation>
    </message>
    <message>
        <source>Wake scanner from low power now</source>
        <translation>立即將掃描器從低功耗模式喚醒</translation>
    </message>
    <message>
        <source>Error In Driver UI Module</source>
        <translation>驅動程式介面模組發生錯誤</translation>
    </message>
    <message>
        <source>Unable to load font "</source>
        <translation>無法從資源載入字型「</translation>
    </message>
    <message>
        <source>" from the resources.</source>
        <translation>」。</translation>
    </message>
    <message>
        <source>If the scanner's firmware version is out of date, click this button to update the scanner</source>
        <translation>如果掃描器的韌體版本已過時，請按一下此按鈕以更新掃描器</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been cleaned</source>
        <translation>清潔滾輪後將掃描計數重設為 0</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the pad has been replaced</source>
        <translation>更換分紙墊後將掃描計數重設為 0</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been replaced</source>
        <translation>更換滾輪後將掃描計數重設為 0</translation>
    </message>
    <message>
        <source>Reset the scan count to zero</source>
        <translation>將掃描計數重設為零</translation>
    </message>
    <message>
        <source>You need administrative privileges to reset this counter</source>
        <translation>您需要系統管理員權限才能重設此計數器</translation>
    </message>
    <message>
        <source>You need administrative privileges to update scanner firmware</source>
        <translation>您需要系統管理員權限才能更新掃描器韌體</translation>
    </message>
    <message>
        <source>Error Occurred</source>
        <translation>發生錯誤</translation>
    </message>
    <message>
        <source>No connection with device</source>
        <translation>未與裝置連線</translation>
    </message>
    <message>
        <source>The scanner is in use by another application.</source>
        <translation>掃描器正由另一個應用程式使用。</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>永不</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it goes into sleep mode</source>
        <translation>輸入掃描器進入睡眠模式之前等待的分鐘數</translation>
    </message>
    <message>
        <source>Save any changes in the sleep mode field</source>
        <translation>儲存睡眠模式欄位中的變更</translation>
    </message>
    <message>
        <source>Reset to the default sleep mode timeout</source>
        <translation>重設為預設的睡眠模式逾時</translation>
    </message>
    <message>
        <source>This value cannot be adjusted</source>
        <translation>無法調整此值</translation>
    </message>
    <message>
        <source>This value cannot be set</source>
        <translation>無法設定此值</translation>
    </message>
    <message>
        <source>This value cannot be reset</source>
        <translation>無法重設此值</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it turns itself off</source>
        <translation>輸入掃描器自動關閉之前等待的分鐘數</translation>
    </message>
    <message>
        <source>Save any changes in the power off field</source>
        <translation>儲存關閉電源欄位中的變更</translation>
    </message>
    <message>
        <source>Reset to the default power off timeout</source>
        <translation>重設為預設的關閉電源逾時</translation>
    </message>
    <message>
        <source>To maintain the scanner's quality it needs to be calibrated periodically.

Please insert the calibration page in the scanner as shown in the image.

Caution: do not attempt to calibrate the scanner with any other type of document(i.e. white paper or a copy of the calibration page).</source>
        <translation>為保持掃描器的品質，需要定期進行校準。

請依圖示將校準頁放入掃描器。

注意：請勿嘗試使用任何其他類型的文件（例如白紙或校準頁的影本）校準掃描器。</translation>
    </message>
    <message>
        <source>The scanner needs to be calibrated.
The calibration process has started automatically.
Calibration is finished when the status light is blue.</source>
        <translation>需要校準掃描器。
校準程序已自動開始。
狀態指示燈變為藍色時即完成校準。</translation>
    </message>
    <message>
        <source>Waiting for scanner initialization to complete ...</source>
        <translation>正在等待掃描器完成初始化...</translation>
    </message>
    <message>
        <source>An error occurred during the calibration.

Disconnect the USB cable, open the scanner, remove the page and then close the scanner.
Reconnect the USB cable and then run the calibration utility again.
Click on OK before continuing.
</source>
        <translation>校準期間發生錯誤。

請拔下 USB 纜線，打開掃描器，取出紙張，然後闔上掃描器。
重新連接 USB 纜線，然後再次執行校準公用程式。
繼續之前請按一下「確定」。
</translation>
    </message>
</context>
</TS>
