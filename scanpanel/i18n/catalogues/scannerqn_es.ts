<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es" sourcelanguage="en">
<context>
    <name>KPScannerQTModuleConfigPanel</name>
    <message>
        <source>Firmware version:</source>
        <translation>Versión de firmware:</translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation>Número de serie:</translation>
    </message>
    <message>
        <source>LLD version:</source>
        <translation>Versión de LLD:</translation>
    </message>
    <message>
        <source>Driver version:</source>
        <translation>Versión del controlador:</translation>
    </message>
    <message>
        <source>First scan on:</source>
        <translation>Primer escaneo el:</translation>
    </message>
    <message>
        <source>Total number of pages scanned:</source>
        <translation>Número total de páginas escaneadas:</translation>
    </message>
    <message>
        <source>From flatbed:</source>
        <translation>Desde la cama plana:</translation>
    </message>
    <message>
        <source>From ADF (simplex):</source>
        <translation>Desde el ADF (una cara):</translation>
    </message>
    <message>
        <source>From ADF (duplex):</source>
        <translation>Desde el ADF (doble cara):</translation>
    </message>
    <message>
        <source>Pad scan:</source>
        <translation>Escaneos con la almohadilla:</translation>
    </message>
    <message>
        <source>Scans since rollers were last:</source>
        <translation>Escaneos desde que los rodillos se:</translation>
    </message>
    <message>
        <source>Cleaned:</source>
        <translation>limpiaron:</translation>
    </message>
    <message>
        <source>Replaced:</source>
        <translation>sustituyeron:</translation>
    </message>
    <message>
        <source>Multifeed:</source>
        <translation>Alimentación múltiple:</translation>
    </message>
    <message>
        <source>Jam:</source>
        <translation>Atasco:</translation>
    </message>
    <message>
        <source>Calibrate</source>
        <translation>Calibrar</translation>
    </message>
    <message>
        <source>Calibrate Scanner</source>
        <translation>Calibrar el escáner</translation>
    </message>
    <message>
        <source>Check for &amp;firmware update</source>
        <translation>Buscar actualización de &amp;firmware</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Actualizar</translation>
    </message>
    <message>
        <source>Power settings</source>
        <translation>Configuración de energía</translation>
    </message>
    <message>
        <source>&amp;Sleep mode:</source>
        <translation>Modo de &amp;suspensión:</translation>
    </message>
    <message>
        <source>&amp;Power off:</source>
        <translation>&amp;Apagado:</translation>
    </message>
    <message>
        <source> minute(s)</source>
        <translation> minuto(s)</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;ff</source>
        <translation>&amp;Apagar la lámpara</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;n</source>
        <translation>&amp;Encender la lámpara</translation>
    </message>
    <message>
        <source>Reset device</source>
        <translation>Restablecer el dispositivo</translation>
    </message>
</context>
<context>
    <name>KPScannerQTModule</name>
    <message>
        <source>Set scanner to low power now</source>
        <translation>Poner ahora el escáner en modo de bajo consumo</translation>
    </message>
    <message>
        <source>Wake scanner from low power now</source>
        <translation>Reactivar ahora el escáner del modo de bajo consumo</translation>
    </message>
    <message>
        <source>Error In Driver UI Module</source>
        <translation>Error en el módulo de interfaz del controlador</translation>
    </message>
    <message>
        <source>Unable to load font "</source>
        <translation>No se puede cargar la fuente "</translation>
    </message>
    <message>
        <source>" from the resources.</source>
        <translation>" de los recursos.</translation>
    </message>
    <message>
        <source>If the scanner's firmware version is out of date, click this button to update the scanner</source>
        <translation>Si la versión de firmware del escáner está obsoleta, haga clic en este botón para actualizar el escáner</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been cleaned</source>
        <translation>Restablecer a 0 el recuento de escaneos después de limpiar los rodillos</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the pad has been replaced</source>
        <translation>Restablecer a 0 el recuento de escaneos después de sustituir la almohadilla</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been replaced</source>
        <translation>Restablecer a 0 el recuento de escaneos después de sustituir los rodillos</translation>
    </message>
    <message>
        <source>Reset the scan count to zero</source>
        <translation>Restablecer a cero el recuento de escaneos</translation>
    </message>
    <message>
        <source>You need administrative privileges to reset this counter</source>
        <translation>Necesita privilegios de administrador para restablecer este contador</translation>
    </message>
    <message>
        <source>You need administrative privileges to update scanner firmware</source>
        <translation>Necesita privilegios de administrador para actualizar el firmware del escáner</translation>
    </message>
    <message>
        <source>Error Occurred</source>
        <translation>Se ha producido un error</translation>
    </message>
    <message>
        <source>No connection with device</source>
        <translation>No hay conexión con el dispositivo</translation>
    </message>
    <message>
        <source>The scanner is in use by another application.</source>
        <translation>Otra aplicación está utilizando el escáner.</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Nunca</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it goes into sleep mode</source>
        <translation>Introduzca los minutos que desea que el escáner espere antes de pasar al modo de suspensión</translation>
    </message>
    <message>
        <source>Save any changes in the sleep mode field</source>
        <translation>Guardar los cambios del campo del modo de suspensión</translation>
    </message>
    <message>
        <source>Reset to the default sleep mode timeout</source>
        <translation>Restablecer el tiempo de espera predeterminado del modo de suspensión</translation>
    </message>
    <message>
        <source>This value cannot be adjusted</source>
        <translation>Este valor no se puede ajustar</translation>
    </message>
    <message>
        <source>This value cannot be set</source>
        <translation>Este valor no se puede establecer</translation>
    </message>
    <message>
        <source>This value cannot be reset</source>
        <translation>Este valor no se puede restablecer</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it turns itself off</source>
        <translation>Introduzca los minutos que desea que el escáner espere antes de apagarse</translation>
    </message>
    <message>
        <source>Save any changes in the power off field</source>
        <translation>Guardar los cambios del campo de apagado</translation>
    </message>
    <message>
        <source>Reset to the default power off timeout</source>
        <translation>Restablecer el tiempo de espera predeterminado de apagado</translation>
    </message>
    <message>
        <source>To maintain the scanner's quality it needs to be calibrated periodically.

Please insert the calibration page in the scanner as shown in the image.

Caution: do not attempt to calibrate the scanner with any other type of document(i.e. white paper or a copy of the calibration page).</source>
        <translation>Para mantener la calidad del escáner, es necesario calibrarlo periódicamente.

Inserte la página de calibración en el escáner como se muestra en la imagen.

Precaución: no intente calibrar el escáner con ningún otro tipo de documento (por ejemplo, papel blanco o una copia de la página de calibración).</translation>
    </message>
    <message>
        <source>The scanner needs to be calibrated.
The calibration process has started automatically.
Calibration is finished when the status light is blue.</source>
        <translation>Es necesario calibrar el escáner.
El proceso de calibración se ha iniciado automáticamente.
La calibración termina cuando el indicador de estado está azul.</translation>
    </message>
    <message>
        <source>Waiting for scanner initialization to complete ...</source>
        <translation>Esperando a que finalice la inicialización del escáner ...</translation>
    </message>
    <message>
        <source>An error occurred during the calibration.

Disconnect the USB cable, open the scanner, remove the page and then close the scanner.
Reconnect the USB cable and then run the calibration utility again.
Click on OK before continuing.
</source>
        <translation>Se ha producido un error durante la calibración.

Desconecte el cable USB, abra el escáner, retire la página y cierre el escáner.
Vuelva a conectar el cable USB y ejecute de nuevo la utilidad de calibración.
Haga clic en Aceptar antes de continuar.
</translation>
    </message>
</context>
</TS>
