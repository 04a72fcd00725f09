<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>KPScannerQTModuleConfigPanel</name>
    <message>
        <source>Firmware version:</source>
        <translation>Firmware-Version:</translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation>Seriennummer:</translation>
    </message>
    <message>
        <source>LLD version:</source>
        <translation>LLD-Version:</translation>
    </message>
    <message>
        <source>Driver version:</source>
        <translation>Treiberversion:</translation>
    </message>
    <message>
        <source>First scan on:</source>
        <translation>Erster Scan am:</translation>
    </message>
    <message>
        <source>Total number of pages scanned:</source>
        <translation>Gesamtzahl gescannter Seiten:</translation>
    </message>
    <message>
        <source>From flatbed:</source>
        <translation>Vom Flachbett:</translation>
    </message>
    <message>
        <source>From ADF (simplex):</source>
        <translation>Vom ADF (simplex):</translation>
    </message>
    <message>
        <source>From ADF (duplex):</source>
        <translation>Vom ADF (duplex):</translation>
    </message>
    <message>
        <source>Pad scan:</source>
        <translation>Trennpolster-Scans:</translation>
    </message>
    <message>
        <source>Scans since rollers were last:</source>
        <translation>Scans seit die Rollen zuletzt:</translation>
    </message>
    <message>
        <source>Cleaned:</source>
        <translation>gereinigt wurden:</translation>
    </message>
    <message>
        <source>Replaced:</source>
        <translation>ersetzt wurden:</translation>
    </message>
    <message>
        <source>Multifeed:</source>
        <translation>Mehrfacheinzug:</translation>
    </message>
    <message>
        <source>Jam:</source>
        <translation>Papierstau:</translation>
    </message>
    <message>
        <source>Calibrate</source>
        <translation>Kalibrieren</translation>
    </message>
    <message>
        <source>Calibrate Scanner</source>
        <translation>Scanner kalibrieren</translation>
    </message>
    <message>
        <source>Check for &amp;firmware update</source>
        <translation>Nach &amp;Firmware-Update suchen</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Power settings</source>
        <translation>Energieeinstellungen</translation>
    </message>
    <message>
        <source>&amp;Sleep mode:</source>
        <translation>&amp;Energiesparmodus:</translation>
    </message>
    <message>
        <source>&amp;Power off:</source>
        <translation>&amp;Ausschalten:</translation>
    </message>
    <message>
        <source> minute(s)</source>
        <translation> Minute(n)</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;ff</source>
        <translation>Lampe &amp;ausschalten</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;n</source>
        <translation>Lampe &amp;einschalten</translation>
    </message>
    <message>
        <source>Reset device</source>
        <translation>Gerät zurücksetzen</translation>
    </message>
</context>
<context>
    <name>KPScannerQTModule</name>
    <message>
        <source>Set scanner to low power now</source>
        <translation>Scanner jetzt in den Energiesparmodus versetzen</translation>
    </message>
    <message>
        <source>Wake scanner from low power now</source>
        <translation>Scanner jetzt aus dem Energiesparmodus aufwecken</translation>
    </message>
    <message>
        <source>Error In Driver UI Module</source>
        <translation>Fehler im Treiberoberflächenmodul</translation>
    </message>
    <message>
        <source>Unable to load font "</source>
        <translation>Die Schriftart "</translation>
    </message>
    <message>
        <source>" from the resources.</source>
        <translation>" konnte nicht aus den Ressourcen geladen werden.</translation>
    </message>
    <message>
        <source>If the scanner's firmware version is out of date, click this button to update the scanner</source>
        <translation>Wenn die Firmware-Version des Scanners veraltet ist, klicken Sie auf diese Schaltfläche, um den Scanner zu aktualisieren</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been cleaned</source>
        <translation>Scanzähler nach dem Reinigen der Rollen auf 0 zurücksetzen</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the pad has been replaced</source>
        <translation>Scanzähler nach dem Austausch des Trennpolsters auf 0 zurücksetzen</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been replaced</source>
        <translation>Scanzähler nach dem Austausch der Rollen auf 0 zurücksetzen</translation>
    </message>
    <message>
        <source>Reset the scan count to zero</source>
        <translation>Scanzähler auf null zurücksetzen</translation>
    </message>
    <message>
        <source>You need administrative privileges to reset this counter</source>
        <translation>Zum Zurücksetzen dieses Zählers sind Administratorrechte erforderlich</translation>
    </message>
    <message>
        <source>You need administrative privileges to update scanner firmware</source>
        <translation>Zum Aktualisieren der Scanner-Firmware sind Administratorrechte erforderlich</translation>
    </message>
    <message>
        <source>Error Occurred</source>
        <translation>Fehler aufgetreten</translation>
    </message>
    <message>
        <source>No connection with device</source>
        <translation>Keine Verbindung zum Gerät</translation>
    </message>
    <message>
        <source>The scanner is in use by another application.</source>
        <translation>Der Scanner wird von einer anderen Anwendung verwendet.</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Nie</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it goes into sleep mode</source>
        <translation>Geben Sie ein, wie viele Minuten der Scanner warten soll, bevor er in den Energiesparmodus wechselt</translation>
    </message>
    <message>
        <source>Save any changes in the sleep mode field</source>
        <translation>Änderungen im Feld für den Energiesparmodus speichern</translation>
    </message>
    <message>
        <source>Reset to the default sleep mode timeout</source>
        <translation>Auf die Standardzeit für den Energiesparmodus zurücksetzen</translation>
    </message>
    <message>
        <source>This value cannot be adjusted</source>
        <translation>Dieser Wert kann nicht angepasst werden</translation>
    </message>
    <message>
        <source>This value cannot be set</source>
        <translation>Dieser Wert kann nicht gesetzt werden</translation>
    </message>
    <message>
        <source>This value cannot be reset</source>
        <translation>Dieser Wert kann nicht zurückgesetzt werden</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it turns itself off</source>
        <translation>Geben Sie ein, wie viele Minuten der Scanner warten soll, bevor er sich ausschaltet</translation>
    </message>
    <message>
        <source>Save any changes in the power off field</source>
        <translation>Änderungen im Feld für das Ausschalten speichern</translation>
    </message>
    <message>
        <source>Reset to the default power off timeout</source>
        <translation>Auf die Standardzeit für das Ausschalten zurücksetzen</translation>
    </message>
    <message>
        <source>To maintain the scanner's quality it needs to be calibrated periodically.

Please insert the calibration page in the scanner as shown in the image.

Caution: do not attempt to calibrate the scanner with any other type of document(i.e. white paper or a copy of the calibration page).</source>
        <translation>Damit die Qualität des Scanners erhalten bleibt, muss er regelmäßig kalibriert werden.

Legen Sie die Kalibrierseite wie in der Abbildung gezeigt in den Scanner ein.

Achtung: Versuchen Sie nicht, den Scanner mit einer anderen Art von Dokument zu kalibrieren (z. B. weißes Papier oder eine Kopie der Kalibrierseite).</translation>
    </message>
    <message>
        <source>The scanner needs to be calibrated.
The calibration process has started automatically.
Calibration is finished when the status light is blue.</source>
        <translation>Der Scanner muss kalibriert werden.
Die Kalibrierung wurde automatisch gestartet.
Die Kalibrierung ist abgeschlossen, wenn die Statusanzeige blau leuchtet.</translation>
    </message>
    <message>
        <source>Waiting for scanner initialization to complete ...</source>
        <translation>Warten auf den Abschluss der Scanner-Initialisierung ...</translation>
    </message>
    <message>
        <source>An error occurred during the calibration.

Disconnect the USB cable, open the scanner, remove the page and then close the scanner.
Reconnect the USB cable and then run the calibration utility again.
Click on OK before continuing.
</source>
        <translation>Bei der Kalibrierung ist ein Fehler aufgetreten.

Ziehen Sie das USB-Kabel ab, öffnen Sie den Scanner, entnehmen Sie die Seite und schließen Sie den Scanner wieder.
Schließen Sie das USB-Kabel wieder an und führen Sie das Kalibrierprogramm erneut aus.
Klicken Sie auf OK, bevor Sie fortfahren.
</translation>
    </message>
</context>
</TS>
