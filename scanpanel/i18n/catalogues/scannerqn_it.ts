<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it" sourcelanguage="en">
<context>
    <name>KPScannerQTModuleConfigPanel</name>
    <message>
        <source>Firmware version:</source>
        <translation>Versione firmware:</translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation>Numero di serie:</translation>
    </message>
    <message>
        <source>LLD version:</source>
        <translation>Versione LLD:</translation>
    </message>
    <message>
        <source>Driver version:</source>
        <translation>Versione driver:</translation>
    </message>
    <message>
        <source>First scan on:</source>
        <translation>Prima scansione il:</translation>
    </message>
    <message>
        <source>Total number of pages scanned:</source>
        <translation>Numero totale di pagine scansionate:</translation>
    </message>
    <message>
        <source>From flatbed:</source>
        <translation>Da piano di scansione:</translation>
    </message>
    <message>
        <source>From ADF (simplex):</source>
        <translation>Da ADF (fronte):</translation>
    </message>
    <message>
        <source>From ADF (duplex):</source>
        <translation>Da ADF (fronte/retro):</translation>
    </message>
    <message>
        <source>Pad scan:</source>
        <translation>Scansioni del pad:</translation>
    </message>
    <message>
        <source>Scans since rollers were last:</source>
        <translation>Scansioni da quando i rulli sono stati:</translation>
    </message>
    <message>
        <source>Cleaned:</source>
        <translation>puliti:</translation>
    </message>
    <message>
        <source>Replaced:</source>
        <translation>sostituiti:</translation>
    </message>
    <message>
        <source>Multifeed:</source>
        <translation>Alimentazione multipla:</translation>
    </message>
    <message>
        <source>Jam:</source>
        <translation>Inceppamento:</translation>
    </message>
    <message>
        <source>Calibrate</source>
        <translation>Calibra</translation>
    </message>
    <message>
        <source>Calibrate Scanner</source>
        <translation>Calibra lo scanner</translation>
    </message>
    <message>
        <source>Check for &amp;firmware update</source>
        <translation>Cerca aggiornamento &amp;firmware</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Aggiorna</translation>
    </message>
    <message>
        <source>Power settings</source>
        <translation>Impostazioni di alimentazione</translation>
    </message>
    <message>
        <source>&amp;Sleep mode:</source>
        <translation>Modalità &amp;sospensione:</translation>
    </message>
    <message>
        <source>&amp;Power off:</source>
        <translation>S&amp;pegnimento:</translation>
    </message>
    <message>
        <source> minute(s)</source>
        <translation> minuto/i</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;ff</source>
        <translation>S&amp;pegni la lampada</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;n</source>
        <translation>&amp;Accendi la lampada</translation>
    </message>
    <message>
        <source>Reset device</source>
        <translation>Reimposta dispositivo</translation>
    </message>
</context>
<context>
    <name>KPScannerQTModule</name>
    <message>
        <source>Set scanner to low power now</source>
        <translation>Metti ora lo scanner in modalità a basso consumo</translation>
    </message>
    <message>
        <source>Wake scanner from low power now</source>
        <translation>Riattiva ora lo scanner dalla modalità a basso consumo</translation>
    </message>
    <message>
        <source>Error In Driver UI Module</source>
        <translation>Errore nel modulo di interfaccia del driver</translation>
    </message>
    <message>
        <source>Unable to load font "</source>
        <translation>Impossibile caricare il carattere "</translation>
    </message>
    <message>
        <source>" from the resources.</source>
        <translation>" dalle risorse.</translation>
    </message>
    <message>
        <source>If the scanner's firmware version is out of date, click this button to update the scanner</source>
        <translation>Se la versione del firmware dello scanner non è aggiornata, fare clic su questo pulsante per aggiornare lo scanner</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been cleaned</source>
        <translation>Azzera il conteggio delle scansioni dopo la pulizia dei rulli</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the pad has been replaced</source>
        <translation>Azzera il conteggio delle scansioni dopo la sostituzione del pad</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been replaced</source>
        <translation>Azzera il conteggio delle scansioni dopo la sostituzione dei rulli</translation>
    </message>
    <message>
        <source>Reset the scan count to zero</source>
        <translation>Azzera il conteggio delle scansioni</translation>
    </message>
    <message>
        <source>You need administrative privileges to reset this counter</source>
        <translation>Per azzerare questo contatore sono necessari privilegi di amministratore</translation>
    </message>
    <message>
        <source>You need administrative privileges to update scanner firmware</source>
        <translation>Per aggiornare il firmware dello scanner sono necessari privilegi di amministratore</translation>
    </message>
    <message>
        <source>Error Occurred</source>
        <translation>Si è verificato un errore</translation>
    </message>
    <message>
        <source>No connection with device</source>
        <translation>Nessuna connessione con il dispositivo</translation>
    </message>
    <message>
        <source>The scanner is in use by another application.</source>
        <translation>Lo scanner è in uso da parte di un'altra applicazione.</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Mai</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it goes into sleep mode</source>
        <translation>Immettere il numero di minuti di attesa dello scanner prima di entrare in modalità sospensione</translation>
    </message>
    <message>
        <source>Save any changes in the sleep mode field</source>
        <translation>Salva le modifiche nel campo della modalità sospensione</translation>
    </message>
    <message>
        <source>Reset to the default sleep mode timeout</source>
        <translation>Ripristina il timeout predefinito della modalità sospensione</translation>
    </message>
    <message>
        <source>This value cannot be adjusted</source>
        <translation>Questo valore non può essere regolato</translation>
    </message>
    <message>
        <source>This value cannot be set</source>
        <translation>Questo valore non può essere impostato</translation>
    </message>
    <message>
        <source>This value cannot be reset</source>
        <translation>Questo valore non può essere ripristinato</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it turns itself off</source>
        <translation>Immettere il numero di minuti di attesa dello scanner prima che si spenga</translation>
    </message>
    <message>
        <source>Save any changes in the power off field</source>
        <translation>Salva le modifiche nel campo dello spegnimento</translation>
    </message>
    <message>
        <source>Reset to the default power off timeout</source>
        <translation>Ripristina il timeout predefinito dello spegnimento</translation>
    </message>
    <message>
        <source>To maintain the scanner's quality it needs to be calibrated periodically.

Please insert the calibration page in the scanner as shown in the image.

Caution: do not attempt to calibrate the scanner with any other type of document(i.e. white paper or a copy of the calibration page).</source>
        <translation>Per mantenere la qualità dello scanner è necessario calibrarlo periodicamente.

Inserire la pagina di calibrazione nello scanner come mostrato nell'immagine.

Attenzione: non tentare di calibrare lo scanner con altri tipi di documento (ad esempio carta bianca o una copia della pagina di calibrazione).</translation>
    </message>
    <message>
        <source>The scanner needs to be calibrated.
The calibration process has started automatically.
Calibration is finished when the status light is blue.</source>
        <translation>Lo scanner deve essere calibrato.
Il processo di calibrazione è stato avviato automaticamente.
La calibrazione è terminata quando la spia di stato è blu.</translation>
    </message>
    <message>
        <source>Waiting for scanner initialization to complete ...</source>
        <translation>In attesa del completamento dell'inizializzazione dello scanner ...</translation>
    </message>
    <message>
        <source>An error occurred during the calibration.

Disconnect the USB cable, open the scanner, remove the page and then close the scanner.
Reconnect the USB cable and then run the calibration utility again.
Click on OK before continuing.
</source>
        <translation>Si è verificato un errore durante la calibrazione.

Scollegare il cavo USB, aprire lo scanner, rimuovere la pagina e richiudere lo scanner.
Ricollegare il cavo USB ed eseguire di nuovo l'utilità di calibrazione.
Fare clic su OK prima di continuare.
</translation>
    </message>
</context>
</TS>
