<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW" sourcelanguage="en">
<context>
    <name>Global</name>
    <message>
        <source>Device settings</source>
        <translation>裝置設定</translation>
    </message>
</context>
<context>
    <name>DriversConfig</name>
    <message>
        <source>Lock settings</source>
        <translation>鎖定設定</translation>
    </message>
</context>
<context>
    <name>CKPScannerQTModuleBase</name>
    <message>
        <source>Default settings</source>
        <translation>預設設定</translation>
    </message>
</context>
</TS>
