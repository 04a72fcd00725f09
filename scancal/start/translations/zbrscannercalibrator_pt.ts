<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>CHALWrapper</name>
    <message>
        <source>Scanner could not be found in the registry</source>
        <translation>O scanner não foi encontrado no Registro</translation>
    </message>
    <message>
        <source>CoCreateInstance failed</source>
        <translation>Falha em CoCreateInstance</translation>
    </message>
    <message>
        <source>SendHALControl failed</source>
        <translation>Falha em SendHALControl</translation>
    </message>
    <message>
        <source>LockScanner failed</source>
        <translation>Falha em LockScanner</translation>
    </message>
    <message>
        <source>ScannerModule does not exist</source>
        <translation>ScannerModule não existe</translation>
    </message>
    <message>
        <source>ScannerModule could not be loaded</source>
        <translation>Não foi possível carregar ScannerModule</translation>
    </message>
    <message>
        <source>An error occurred during the calibration.
Please run the calibration again.
Cannot connect to the scanner.</source>
        <translation>Ocorreu um erro durante a calibração.
Execute a calibração novamente.
Não foi possível conectar ao scanner.</translation>
    </message>
    <message>
        <source>An error occurred during the calibration.

Disconnect the USB cable, open the scanner, remove the page and then close the scanner.
Reconnect the USB cable and then run the calibration utility again.
Click on OK before continuing.</source>
        <translation>Ocorreu um erro durante a calibração.

Desconecte o cabo USB, abra o scanner, remova a página e feche o scanner.
Reconecte o cabo USB e execute o utilitário de calibração novamente.
Clique em OK antes de continuar.</translation>
    </message>
</context>
<context>
    <name>ZBRScannerCalibrator</name>
    <message>
        <source>Scanner Cleaning</source>
        <translation>Limpeza do scanner</translation>
    </message>
    <message>
        <source>Scanner Calibration</source>
        <translation>Calibração do scanner</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fechar</translation>
    </message>
</context>
<context>
    <name>ZBRScannerCalibratorClass</name>
    <message>
        <source>ZBRScannerCalibrator</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do Not Translate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PushButton</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
