<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>CHALWrapper</name>
    <message>
        <source>Scanner could not be found in the registry</source>
        <translation>Der Scanner wurde in der Registrierung nicht gefunden</translation>
    </message>
    <message>
        <source>CoCreateInstance failed</source>
        <translation>CoCreateInstance fehlgeschlagen</translation>
    </message>
    <message>
        <source>SendHALControl failed</source>
        <translation>SendHALControl fehlgeschlagen</translation>
    </message>
    <message>
        <source>LockScanner failed</source>
        <translation>LockScanner fehlgeschlagen</translation>
    </message>
    <message>
        <source>ScannerModule does not exist</source>
        <translation>ScannerModule ist nicht vorhanden</translation>
    </message>
    <message>
        <source>ScannerModule could not be loaded</source>
        <translation>ScannerModule konnte nicht geladen werden</translation>
    </message>
    <message>
        <source>An error occurred during the calibration.
Please run the calibration again.
Cannot connect to the scanner.</source>
        <translation>Bei der Kalibrierung ist ein Fehler aufgetreten.
Bitte führen Sie die Kalibrierung erneut aus.
Keine Verbindung zum Scanner.</translation>
    </message>
    <message>
        <source>An error occurred during the calibration.

Disconnect the USB cable, open the scanner, remove the page and then close the scanner.
Reconnect the USB cable and then run the calibration utility again.
Click on OK before continuing.</source>
        <translation>Bei der Kalibrierung ist ein Fehler aufgetreten.

Trennen Sie das USB-Kabel, öffnen Sie den Scanner, entfernen Sie die Seite und schließen Sie den Scanner.
Schließen Sie das USB-Kabel wieder an und starten Sie das Kalibrierprogramm erneut.
Klicken Sie auf OK, bevor Sie fortfahren.</translation>
    </message>
</context>
<context>
    <name>ZBRScannerCalibrator</name>
    <message>
        <source>Scanner Cleaning</source>
        <translation>Scannerreinigung</translation>
    </message>
    <message>
        <source>Scanner Calibration</source>
        <translation>Scannerkalibrierung</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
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
