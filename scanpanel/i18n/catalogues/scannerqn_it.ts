<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it" sourcelanguage="en">
<context>
    <name>KPScannerQTModule</name>
    <message>
        <source>Set scanner to low power now</source>
        <translation>Metti ora lo scanner in modalità a basso consumo</translation>
    </message>
</context>
<context>
    <name>KPScannerQTModuleConfigPanel</name>
    <message>
        <source>Firmware version:</source>
        <translation>Versione firmware:</translation>
    </message>
</context>
</TS>
