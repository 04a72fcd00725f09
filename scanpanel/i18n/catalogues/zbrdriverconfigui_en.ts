<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>Global</name>
    <message>
        <source>Device settings</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DriversConfig</name>
    <message>
        <source>Lock settings</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CKPScannerQTModuleBase</name>
    <message>
        <source>Default settings</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
