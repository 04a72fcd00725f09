<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>CHALWrapper</name>
    <message>
        <source>Scanner could not be found in the registry</source>
        <translation>在登錄檔中找不到掃描器</translation>
    </message>
    <message>
        <source>CoCreateInstance failed</source>
        <translation>CoCreateInstance 失敗</translation>
    </message>
    <message>
        <source>SendHALControl failed</source>
        <translation>SendHALControl 失敗</translation>
    </message>
    <message>
        <source>LockScanner failed</source>
        <translation>LockScanner 失敗</translation>
    </message>
    <message>
        <source>ScannerModule does not exist</source>
        <translation>ScannerModule 不存在</translation>
    </message>
    <message>
        <source>ScannerModule could not be loaded</source>
        <translation>無法載入 ScannerModule</translation>
    </message>
    <message>
        <source>An error occurred during the calibration.
Please run the calibration again.
Cannot connect to the scanner.</source>
        <translation>校準期間發生錯誤。
請重新執行校準。
無法連線到掃描器。</translation>
    </message>
    <message>
        <source>An error occurred during the calibration.

Disconnect the USB cable, open the scanner, remove the page and then close the scanner.
Reconnect the USB cable and then run the calibration utility again.
Click on OK before continuing.</source>
        <translation>校準期間發生錯誤。

請拔下 USB 纜線，打開掃描器，取出紙張，然後闔上掃描器。
重新連接 USB 纜線，然後再次執行校準公用程式。
繼續之前請按一下「確定」。</translation>
    </message>
</context>
<context>
    <name>ZBRScannerCalibrator</name>
    <message>
        <source>Scanner Cleaning</source>
        <translation>掃描器清潔</translation>
    </message>
    <message>
        <source>Scanner Calibration</source>
        <translation>掃描器校準</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>關閉</translation>
    </message>
</context>
<context>
    <name>ZBRScannerCalibratorClass</name>
    <message>
        <source>ZBRScannerCalibrator</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do Not Translate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PushButton</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
