<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>CHALWrapper</name>
    <message>
        <source>Scanner could not be found in the registry</source>
        <translation>Сканер не найден в реестре</translation>
    </message>
    <message>
        <source>CoCreateInstance failed</source>
        <translation>Ошибка CoCreateInstance</translation>
    </message>
    <message>
        <source>SendHALControl failed</source>
        <translation>Ошибка SendHALControl</translation>
    </message>
    <message>
        <source>LockScanner failed</source>
        <translation>Ошибка LockScanner</translation>
    </message>
    <message>
        <source>ScannerModule does not exist</source>
        <translation>ScannerModule отсутствует</translation>
    </message>
    <message>
        <source>ScannerModule could not be loaded</source>
        <translation>Не удалось загрузить ScannerModule</translation>
    </message>
    <message>
        <source>An error occurred during the calibration.
Please run the calibration again.
Cannot connect to the scanner.</source>
        <translation>Во время калибровки произошла ошибка.
Запустите калибровку повторно.
Не удаётся подключиться к сканеру.</translation>
    </message>
    <message>
        <source>An error occurred during the calibration.

Disconnect the USB cable, open the scanner, remove the page and then close the scanner.
Reconnect the USB cable and then run the calibration utility again.
Click on OK before continuing.</source>
        <translation>Во время калибровки произошла ошибка.

Отсоедините кабель USB, откройте сканер, извлеките страницу и закройте сканер.
Снова подключите кабель USB и повторно запустите программу калибровки.
Нажмите OK, прежде чем продолжить.</translation>
    </message>
</context>
<context>
    <name>ZBRScannerCalibrator</name>
    <message>
        <source>Scanner Cleaning</source>
        <translation>Очистка сканера</translation>
    </message>
    <message>
        <source>Scanner Calibration</source>
        <translation>Калибровка сканера</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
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
