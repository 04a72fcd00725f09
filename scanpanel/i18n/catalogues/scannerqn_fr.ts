<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr" sourcelanguage="en">
<context>
    <name>KPScannerQTModule</name>
    <message>
        <source>Set scanner to low power now</source>
        <translation>Mettre le scanner en mode basse consommation maintenant</translation>
    </message>
</context>
<context>
    <name>KPScannerQTModuleConfigPanel</name>
    <message>
        <source>Firmware version:</source>
        <translation>Version du micrologiciel :</translation>
    </message>
</context>
</TS>
