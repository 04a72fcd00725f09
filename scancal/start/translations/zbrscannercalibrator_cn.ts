<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CHALWrapper</name>
    <message>
        <source>Scanner could not be found in the registry</source>
        <translation>在注册表中找不到扫描仪</translation>
    </message>
    <message>
        <source>CoCreateInstance failed</source>
        <translation>CoCreateInstance 失败</translation>
    </message>
    <message>
        <source>SendHALControl failed</source>
        <translation>SendHALControl 失败</translation>
    </message>
    <message>
        <source>LockScanner failed</source>
        <translation>LockScanner 失败</translation>
    </message>
    <message>
        <source>ScannerModule does not exist</source>
        <translation>ScannerModule 不存在</translation>
    </message>
    <message>
        <source>ScannerModule could not be loaded</source>
        <translation>无法加载 ScannerModule</translation>
    </message>
    <message>
        <source>An error occurred during the calibration.
Please run the calibration again.
Cannot connect to the scanner.</source>
        <translation>校准期间出错。
请重新运行校准。
无法连接到扫描仪。</translation>
    </message>
    <message>
        <source>An error occurred during the calibration.

Disconnect the USB cable, open the scanner, remove the page and then close the scanner.
Reconnect the USB cable and then run the calibration utility again.
Click on OK before continuing.</source>
        <translation>校准期间出错。

请断开 USB 电缆，打开扫描仪，取出纸张，然后合上扫描仪。
重新连接 USB 电缆，然后再次运行校准实用程序。
继续之前请单击“确定”。</translation>
    </message>
</context>
<context>
    <name>ZBRScannerCalibrator</name>
    <message>
        <source>Scanner Cleaning</source>
        <translation>扫描仪清洁</translation>
    </message>
    <message>
        <source>Scanner Calibration</source>
        <translation>扫描仪校准</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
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
