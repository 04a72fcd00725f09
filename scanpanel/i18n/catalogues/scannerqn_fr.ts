<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr" sourcelanguage="en">
<context>
    <name>KPScannerQTModuleConfigPanel</name>
    <message>
        <source>Firmware version:</source>
        <translation>Version du micrologiciel :</translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation>Numéro de série :</translation>
    </message>
    <message>
        <source>LLD version:</source>
        <translation>Version LLD :</translation>
    </message>
    <message>
        <source>Driver version:</source>
        <translation>Version du pilote :</translation>
    </message>
    <message>
        <source>First scan on:</source>
        <translation>Première numérisation le :</translation>
    </message>
    <message>
        <source>Total number of pages scanned:</source>
        <translation>Nombre total de pages numérisées :</translation>
    </message>
    <message>
        <source>From flatbed:</source>
        <translation>Depuis la vitre :</translation>
    </message>
    <message>
        <source>From ADF (simplex):</source>
        <translation>Depuis le chargeur (recto) :</translation>
    </message>
    <message>
        <source>From ADF (duplex):</source>
        <translation>Depuis le chargeur (recto verso) :</translation>
    </message>
    <message>
        <source>Pad scan:</source>
        <translation>Numérisations du patin :</translation>
    </message>
    <message>
        <source>Scans since rollers were last:</source>
        <translation>Numérisations depuis que les rouleaux ont été :</translation>
    </message>
    <message>
        <source>Cleaned:</source>
        <translation>nettoyés :</translation>
    </message>
    <message>
        <source>Replaced:</source>
        <translation>remplacés :</translation>
    </message>
    <message>
        <source>Multifeed:</source>
        <translation>Alimentation multiple :</translation>
    </message>
    <message>
        <source>Jam:</source>
        <translation>Bourrage :</translation>
    </message>
    <message>
        <source>Calibrate</source>
        <translation>Étalonner</translation>
    </message>
    <message>
        <source>Calibrate Scanner</source>
        <translation>Étalonner le scanner</translation>
    </message>
    <message>
        <source>Check for &amp;firmware update</source>
        <translation>Rechercher une mise à jour du &amp;micrologiciel</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Mettre à jour</translation>
    </message>
    <message>
        <source>Power settings</source>
        <translation>Paramètres d'alimentation</translation>
    </message>
    <message>
        <source>&amp;Sleep mode:</source>
        <translation>Mode &amp;veille :</translation>
    </message>
    <message>
        <source>&amp;Power off:</source>
        <translation>&amp;Arrêt :</translation>
    </message>
    <message>
        <source> minute(s)</source>
        <translation> minute(s)</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;ff</source>
        <translation>É&amp;teindre la lampe</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;n</source>
        <translation>&amp;Allumer la lampe</translation>
    </message>
    <message>
        <source>Reset device</source>
        <translation>Réinitialiser le périphérique</translation>
    </message>
</context>
<context>
    <name>KPScannerQTModule</name>
    <message>
        <source>Set scanner to low power now</source>
        <translation>Mettre le scanner en mode basse consommation maintenant</translation>
    </message>
    <message>
        <source>Wake scanner from low power now</source>
        <translation>Sortir le scanner du mode basse consommation maintenant</translation>
    </message>
    <message>
        <source>Error In Driver UI Module</source>
        <translation>Erreur dans le module d'interface du pilote</translation>
    </message>
    <message>
        <source>Unable to load font "</source>
        <translation>Impossible de charger la police "</translation>
    </message>
    <message>
        <source>" from the resources.</source>
        <translation>" depuis les ressources.</translation>
    </message>
    <message>
        <source>If the scanner's firmware version is out of date, click this button to update the scanner</source>
        <translation>Si la version du micrologiciel du scanner est obsolète, cliquez sur ce bouton pour mettre à jour le scanner</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been cleaned</source>
        <translation>Remettre le compteur de numérisations à 0 après le nettoyage des rouleaux</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the pad has been replaced</source>
        <translation>Remettre le compteur de numérisations à 0 après le remplacement du patin</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been replaced</source>
        <translation>Remettre le compteur de numérisations à 0 après le remplacement des rouleaux</translation>
    </message>
    <message>
        <source>Reset the scan count to zero</source>
        <translation>Remettre le compteur de numérisations à zéro</translation>
    </message>
    <message>
        <source>You need administrative privileges to reset this counter</source>
        <translation>Vous devez disposer de privilèges d'administrateur pour réinitialiser ce compteur</translation>
    </message>
    <message>
        <source>You need administrative privileges to update scanner firmware</source>
        <translation>Vous devez disposer de privilèges d'administrateur pour mettre à jour le micrologiciel du scanner</translation>
    </message>
    <message>
        <source>Error Occurred</source>
        <translation>Une erreur s'est produite</translation>
    </message>
    <message>
        <source>No connection with device</source>
        <translation>Aucune connexion avec le périphérique</translation>
    </message>
    <message>
        <source>The scanner is in use by another application.</source>
        <translation>Le scanner est utilisé par une autre application.</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Jamais</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it goes into sleep mode</source>
        <translation>Saisissez le nombre de minutes d'attente du scanner avant son passage en mode veille</translation>
    </message>
    <message>
        <source>Save any changes in the sleep mode field</source>
        <translation>Enregistrer les modifications du champ du mode veille</translation>
    </message>
    <message>
        <source>Reset to the default sleep mode timeout</source>
        <translation>Rétablir le délai du mode veille par défaut</translation>
    </message>
    <message>
        <source>This value cannot be adjusted</source>
        <translation>Cette valeur ne peut pas être ajustée</translation>
    </message>
    <message>
        <source>This value cannot be set</source>
        <translation>Cette valeur ne peut pas être définie</translation>
    </message>
    <message>
        <source>This value cannot be reset</source>
        <translation>Cette valeur ne peut pas être réinitialisée</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it turns itself off</source>
        <translation>Saisissez le nombre de minutes d'attente du scanner avant qu'il ne s'éteigne</translation>
    </message>
    <message>
        <source>Save any changes in the power off field</source>
        <translation>Enregistrer les modifications du champ d'arrêt</translation>
    </message>
    <message>
        <source>Reset to the default power off timeout</source>
        <translation>Rétablir le délai d'arrêt par défaut</translation>
    </message>
    <message>
        <source>To maintain the scanner's quality it needs to be calibrated periodically.

Please insert the calibration page in the scanner as shown in the image.

Caution: do not attempt to calibrate the scanner with any other type of document(i.e. white paper or a copy of the calibration page).</source>
        <translation>Pour conserver la qualité du scanner, il doit être étalonné régulièrement.

Insérez la page d'étalonnage dans le scanner comme indiqué sur l'image.

Attention : n'essayez pas d'étalonner le scanner avec un autre type de document (par exemple du papier blanc ou une copie de la page d'étalonnage).</translation>
    </message>
    <message>
        <source>The scanner needs to be calibrated.
The calibration process has started automatically.
Calibration is finished when the status light is blue.</source>
        <translation>Le scanner doit être étalonné.
L'étalonnage a démarré automatiquement.
L'étalonnage est terminé lorsque le voyant d'état est bleu.</translation>
    </message>
    <message>
        <source>Waiting for scanner initialization to complete ...</source>
        <translation>Attente de la fin de l'initialisation du scanner ...</translation>
    </message>
    <message>
        <source>An error occurred during the calibration.

Disconnect the USB cable, open the scanner, remove the page and then close the scanner.
Reconnect the USB cable and then run the calibration utility again.
Click on OK before continuing.
</source>
        <translation>Une erreur s'est produite pendant l'étalonnage.

Débranchez le câble USB, ouvrez le scanner, retirez la page, puis refermez le scanner.
Rebranchez le câble USB, puis relancez l'utilitaire d'étalonnage.
Cliquez sur OK avant de continuer.
</translation>
    </message>
</context>
</TS>
