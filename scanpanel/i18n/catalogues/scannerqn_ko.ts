<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko" sourcelanguage="en">
<context>
    <name>KPScannerQTModule</name>
    <message>
        <source>Set scanner to low power now</source>
        <translation>지금 스캐너를 저전력 모드로 전환</translation>
    </message>
</context>
<context>
    <name>KPScannerQTModuleConfigPanel</name>
    <message>
        <source>Firmware version:</source>
        <translation>펌웨어 버전:</translation>
    </message>
</context>
</TS>
