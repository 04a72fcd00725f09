<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it" sourcelanguage="en">
<context>
    <name>Global</name>
    <message>
        <source>Device settings</source>
        <translation>Impostazioni dispositivo</translation>
    </message>
</context>
<context>
    <name>DriversConfig</name>
    <message>
        <source>Lock settings</source>
        <translation>Blocca impostazioni</translation>
    </message>
</context>
<context>
    <name>CKPScannerQTModuleBase</name>
    <message>
        <source>Default settings</source>
        <translation>Impostazioni predefinite</translation>
    </message>
</context>
</TS>
