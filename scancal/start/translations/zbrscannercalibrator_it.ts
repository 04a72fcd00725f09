<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>CHALWrapper</name>
    <message>
        <source>Scanner could not be found in the registry</source>
        <translation>Impossibile trovare lo scanner nel Registro di sistema</translation>
    </message>
    <message>
        <source>CoCreateInstance failed</source>
        <translation>CoCreateInstance non riuscito</translation>
    </message>
    <message>
        <source>SendHALControl failed</source>
        <translation>SendHALControl non riuscito</translation>
    </message>
    <message>
        <source>LockScanner failed</source>
        <translation>LockScanner non riuscito</translation>
    </message>
    <message>
        <source>ScannerModule does not exist</source>
        <translation>ScannerModule non esiste</translation>
    </message>
    <message>
        <source>ScannerModule could not be loaded</source>
        <translation>Impossibile caricare ScannerModule</translation>
    </message>
    <message>
        <source>An error occurred during the calibration.
Please run the calibration again.
Cannot connect to the scanner.</source>
        <translation>Si è verificato un errore durante la calibrazione.
Eseguire di nuovo la calibrazione.
Impossibile connettersi allo scanner.</translation>
    </message>
    <message>
        <source>An error occurred during the calibration.

Disconnect the USB cable, open the scanner, remove the page and then close the scanner.
Reconnect the USB cable and then run the calibration utility again.
Click on OK before continuing.</source>
        <translation>Si è verificato un errore durante la calibrazione.

Scollegare il cavo USB, aprire lo scanner, rimuovere la pagina e richiudere lo scanner.
Ricollegare il cavo USB ed eseguire di nuovo l'utilità di calibrazione.
Fare clic su OK prima di continuare.</translation>
    </message>
</context>
<context>
    <name>ZBRScannerCalibrator</name>
    <message>
        <source>Scanner Cleaning</source>
        <translation>Pulizia dello scanner</translation>
    </message>
    <message>
        <source>Scanner Calibration</source>
        <translation>Calibrazione dello scanner</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annulla</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Chiudi</translation>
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
