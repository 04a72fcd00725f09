<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>KPScannerQTModuleConfigPanel</name>
    <message>
        <source>Firmware version:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>LLD version:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Driver version:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>First scan on:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total number of pages scanned:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>From flatbed:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>From ADF (simplex):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>From ADF (duplex):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pad scan:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scans since rollers were last:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cleaned:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Replaced:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Multifeed:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Jam:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Calibrate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Calibrate Scanner</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check for &amp;firmware update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Power settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Sleep mode:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Power off:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> minute(s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turn lamp o&amp;ff</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Turn lamp o&amp;n</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset device</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KPScannerQTModule</name>
    <message>
        <source>Set scanner to low power now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wake scanner from low power now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error In Driver UI Module</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable to load font "</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>" from the resources.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>If the scanner's firmware version is out of date, click this button to update the scanner</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been cleaned</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the pad has been replaced</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been replaced</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset the scan count to zero</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You need administrative privileges to reset this counter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You need administrative privileges to update scanner firmware</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error Occurred</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No connection with device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The scanner is in use by another application.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Never</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it goes into sleep mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save any changes in the sleep mode field</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset to the default sleep mode timeout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This value cannot be adjusted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This value cannot be set</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This value cannot be reset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it turns itself off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save any changes in the power off field</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset to the default power off timeout</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To maintain the scanner's quality it needs to be calibrated periodically.

Please insert the calibration page in the scanner as shown in the image.

Caution: do not attempt to calibrate the scanner with any other type of document(i.e. white paper or a copy of the calibration page).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The scanner needs to be calibrated.
The calibration process has started automatically.
Calibration is finished when the status light is blue.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for scanner initialization to complete ...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An error occurred during the calibration.

Disconnect the USB cable, open the scanner, remove the page and then close the scanner.
Reconnect the USB cable and then run the calibration utility again.
Click on OK before continuing.
</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
