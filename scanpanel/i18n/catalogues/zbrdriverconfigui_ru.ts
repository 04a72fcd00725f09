<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru" sourcelanguage="en">
<context>
    <name>Global</name>
    <message>
        <source>Device settings</source>
        <translation>Параметры устройства</translation>
    </message>
</context>
<context>
    <name>DriversConfig</name>
    <message>
        <source>Lock settings</source>
        <translation>Заблокировать параметры</translation>
    </message>
</context>
<context>
    <name>CKPScannerQTModuleBase</name>
    <message>
        <source>Default settings</source>
        <translation>Параметры по умолчанию</translation>
    </message>
</context>
</TS>
