<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>CHALWrapper</name>
    <message>
        <source>Scanner could not be found in the registry</source>
        <translation>Le scanner est introuvable dans le Registre</translation>
    </message>
    <message>
        <source>CoCreateInstance failed</source>
        <translation>Échec de CoCreateInstance</translation>
    </message>
    <message>
        <source>SendHALControl failed</source>
        <translation>Échec de SendHALControl</translation>
    </message>
    <message>
        <source>LockScanner failed</source>
        <translation>Échec de LockScanner</translation>
    </message>
    <message>
        <source>ScannerModule does not exist</source>
        <translation>ScannerModule n'existe pas</translation>
    </message>
    <message>
        <source>ScannerModule could not be loaded</source>
        <translation>Impossible de charger ScannerModule</translation>
    </message>
    <message>
        <source>An error occurred during the calibration.
Please run the calibration again.
Cannot connect to the scanner.</source>
        <translation>Une erreur s'est produite pendant l'étalonnage.
Relancez l'étalonnage.
Impossible de se connecter au scanner.</translation>
    </message>
    <message>
        <source>An error occurred during the calibration.

Disconnect the USB cable, open the scanner, remove the page and then close the scanner.
Reconnect the USB cable and then run the calibration utility again.
Click on OK before continuing.</source>
        <translation>Une erreur s'est produite pendant l'étalonnage.

Débranchez le câble USB, ouvrez le scanner, retirez la page, puis refermez le scanner.
Rebranchez le câble USB, puis relancez l'utilitaire d'étalonnage.
Cliquez sur OK avant de continuer.</translation>
    </message>
</context>
<context>
    <name>ZBRScannerCalibrator</name>
    <message>
        <source>Scanner Cleaning</source>
        <translation>Nettoyage du scanner</translation>
    </message>
    <message>
        <source>Scanner Calibration</source>
        <translation>Étalonnage du scanner</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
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
