<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR" sourcelanguage="en">
<context>
    <name>KPScannerQTModule</name>
    <message>
        <source>Set scanner to low power now</source>
        <translation>Colocar o scanner em baixo consumo agora</translation>
    </message>
</context>
<context>
    <name>KPScannerQTModuleConfigPanel</name>
    <message>
        <source>Firmware version:</source>
        <translation>Versão do firmware:</translation>
    </message>
</context>
</TS>
