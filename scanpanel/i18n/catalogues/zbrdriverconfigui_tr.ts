<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="tr" sourcelanguage="en">
<context>
    <name>Global</name>
    <message>
        <source>Device settings</source>
        <translation>Aygıt ayarları</translation>
    </message>
</context>
<context>
    <name>DriversConfig</name>
    <message>
        <source>Lock settings</source>
        <translation>Ayarları kilitle</translation>
    </message>
</context>
<context>
    <name>CKPScannerQTModuleBase</name>
    <message>
        <source>Default settings</source>
        <translation>Varsayılan ayarlar</translation>
    </message>
</context>
</TS>
