<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>CHALWrapper</name>
    <message>
        <source>Scanner could not be found in the registry</source>
        <translation>No se encontró el escáner en el registro</translation>
    </message>
    <message>
        <source>CoCreateInstance failed</source>
        <translation>Error en CoCreateInstance</translation>
    </message>
    <message>
        <source>SendHALControl failed</source>
        <translation>Error en SendHALControl</translation>
    </message>
    <message>
        <source>LockScanner failed</source>
        <translation>Error en LockScanner</translation>
    </message>
    <message>
        <source>ScannerModule does not exist</source>
        <translation>ScannerModule no existe</translation>
    </message>
    <message>
        <source>ScannerModule could not be loaded</source>
        <translation>No se pudo cargar ScannerModule</translation>
    </message>
    <message>
        <source>An error occurred during the calibration.
Please run the calibration again.
Cannot connect to the scanner.</source>
        <translation>Se ha producido un error durante la calibración.
Ejecute de nuevo la calibración.
No se puede conectar con el escáner.</translation>
    </message>
    <message>
        <source>An error occurred during the calibration.

Disconnect the USB cable, open the scanner, remove the page and then close the scanner.
Reconnect the USB cable and then run the calibration utility again.
Click on OK before continuing.</source>
        <translation>Se ha producido un error durante la calibración.

Desconecte el cable USB, abra el escáner, retire la página y cierre el escáner.
Vuelva a conectar el cable USB y ejecute de nuevo la utilidad de calibración.
Haga clic en Aceptar antes de continuar.</translation>
    </message>
</context>
<context>
    <name>ZBRScannerCalibrator</name>
    <message>
        <source>Scanner Cleaning</source>
        <translation>Limpieza del escáner</translation>
    </message>
    <message>
        <source>Scanner Calibration</source>
        <translation>Calibración del escáner</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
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
