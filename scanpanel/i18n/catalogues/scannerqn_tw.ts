<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW" sourcelanguage="en">
<context>
    <name>KPScannerQTModule</name>
    <message>
        <source>Set scanner to low power now</source>
        <translation>立即將掃描器設為低功耗</translation>
    </message>
</context>
<context>
    <name>KPScannerQTModuleConfigPanel</name>
    <message>
        <source>Firmware version:</source>
        <translation>韌體版本：</translation>
    </message>
</context>
</TS>
