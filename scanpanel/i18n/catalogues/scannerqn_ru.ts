<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru" sourcelanguage="en">
<context>
    <name>KPScannerQTModuleConfigPanel</name>
    <message>
        <source>Firmware version:</source>
        <translation>Версия микропрограммы:</translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation>Серийный номер:</translation>
    </message>
    <message>
        <source>LLD version:</source>
        <translation>Версия LLD:</translation>
    </message>
    <message>
        <source>Driver version:</source>
        <translation>Версия драйвера:</translation>
    </message>
    <message>
        <source>First scan on:</source>
        <translation>Первое сканирование:</translation>
    </message>
    <message>
        <source>Total number of pages scanned:</source>
        <translation>Всего отсканировано страниц:</translation>
    </message>
    <message>
        <source>From flatbed:</source>
        <translation>С планшета:</translation>
    </message>
    <message>
        <source>From ADF (simplex):</source>
        <translation>Из АПД (одностор.):</translation>
    </message>
    <message>
        <source>From ADF (duplex):</source>
        <translation>Из АПД (двустор.):</translation>
    </message>
    <message>
        <source>Pad scan:</source>
        <translation>Сканирований с прокладкой:</translation>
    </message>
    <message>
        <source>Scans since rollers were last:</source>
        <translation>Сканирований с последней операции с роликами:</translation>
    </message>
    <message>
        <source>Cleaned:</source>
        <translation>Очистка:</translation>
    </message>
    <message>
        <source>Replaced:</source>
        <translation>Замена:</translation>
    </message>
    <message>
        <source>Multifeed:</source>
        <translation>Подача нескольких листов:</translation>
    </message>
    <message>
        <source>Jam:</source>
        <translation>Замятие:</translation>
    </message>
    <message>
        <source>Calibrate</source>
        <translation>Калибровать</translation>
    </message>
    <message>
        <source>Calibrate Scanner</source>
        <translation>Калибровать сканер</translation>
    </message>
    <message>
        <source>Check for &amp;firmware update</source>
        <translation>Проверять обновление &amp;микропрограммы</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Обновить</translation>
    </message>
    <message>
        <source>Power settings</source>
        <translation>Параметры питания</translation>
    </message>
    <message>
        <source>&amp;Sleep mode:</source>
        <translation>&amp;Спящий режим:</translation>
    </message>
    <message>
        <source>&amp;Power off:</source>
        <translation>&amp;Выключение:</translation>
    </message>
    <message>
        <source> minute(s)</source>
        <translation> мин.</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;ff</source>
        <translation>В&amp;ыключить лампу</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;n</source>
        <translation>&amp;Включить лампу</translation>
    </message>
    <message>
        <source>Reset device</source>
        <translation>Сбросить устройство</translation>
    </message>
</context>
<context>
    <name>KPScannerQTModule</name>
    <message>
        <source>Set scanner to low power now</source>
        <translation>Перевести сканер в режим пониженного энергопотребления</translation>
    </message>
    <message>
        <source>Wake scanner from low power now</source>
        <translation>Вывести сканер из режима пониженного энергопотребления</translation>
    </message>
    <message>
        <source>Error In Driver UI Module</source>
        <translation>Ошибка в модуле интерфейса драйвера</translation>
    </message>
    <message>
        <source>Unable to load font "</source>
        <translation>Не удалось загрузить шрифт "</translation>
    </message>
    <message>
        <source>" from the resources.</source>
        <translation>" из ресурсов.</translation>
    </message>
    <message>
        <source>If the scanner's firmware version is out of date, click this button to update the scanner</source>
        <translation>Если версия микропрограммы сканера устарела, нажмите эту кнопку, чтобы обновить сканер</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been cleaned</source>
        <translation>Сбросить счётчик сканирований на 0 после очистки роликов</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the pad has been replaced</source>
        <translation>Сбросить счётчик сканирований на 0 после замены прокладки</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been replaced</source>
        <translation>Сбросить счётчик сканирований на 0 после замены роликов</translation>
    </message>
    <message>
        <source>Reset the scan count to zero</source>
        <translation>Обнулить счётчик сканирований</translation>
    </message>
    <message>
        <source>You need administrative privileges to reset this counter</source>
        <translation>Для сброса этого счётчика нужны права администратора</translation>
    </message>
    <message>
        <source>You need administrative privileges to update scanner firmware</source>
        <translation>Для обновления микропрограммы сканера нужны права администратора</translation>
    </message>
    <message>
        <source>Error Occurred</source>
        <translation>Произошла ошибка</translation>
    </message>
    <message>
        <source>No connection with device</source>
        <translation>Нет связи с устройством</translation>
    </message>
    <message>
        <source>The scanner is in use by another application.</source>
        <translation>Сканер используется другим приложением.</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Никогда</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it goes into sleep mode</source>
        <translation>Введите, сколько минут сканер должен ждать перед переходом в спящий режим</translation>
    </message>
    <message>
        <source>Save any changes in the sleep mode field</source>
        <translation>Сохранить изменения в поле спящего режима</translation>
    </message>
    <message>
        <source>Reset to the default sleep mode timeout</source>
        <translation>Восстановить время перехода в спящий режим по умолчанию</translation>
    </message>
    <message>
        <source>This value cannot be adjusted</source>
        <translation>Это значение нельзя изменить</translation>
    </message>
    <message>
        <source>This value cannot be set</source>
        <translation>Это значение нельзя задать</translation>
    </message>
    <message>
        <source>This value cannot be reset</source>
        <translation>Это значение нельзя сбросить</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it turns itself off</source>
        <translation>Введите, сколько минут сканер должен ждать перед выключением</translation>
    </message>
    <message>
        <source>Save any changes in the power off field</source>
        <translation>Сохранить изменения в поле выключения</translation>
    </message>
    <message>
        <source>Reset to the default power off timeout</source>
        <translation>Восстановить время выключения по умолчанию</translation>
    </message>
    <message>
        <source>To maintain the scanner's quality it needs to be calibrated periodically.

Please insert the calibration page in the scanner as shown in the image.

Caution: do not attempt to calibrate the scanner with any other type of document(i.e. white paper or a copy of the calibration page).</source>
        <translation>Для сохранения качества сканер необходимо периодически калибровать.

Вставьте калибровочную страницу в сканер, как показано на рисунке.

Внимание: не пытайтесь калибровать сканер с помощью документов другого типа (например, белой бумаги или копии калибровочной страницы).</translation>
    </message>
    <message>
        <source>The scanner needs to be calibrated.
The calibration process has started automatically.
Calibration is finished when the status light is blue.</source>
        <translation>Сканер необходимо откалибровать.
Калибровка запущена автоматически.
Калибровка завершена, когда индикатор состояния горит синим.</translation>
    </message>
    <message>
        <source>Waiting for scanner initialization to complete ...</source>
        <translation>Ожидание завершения инициализации сканера ...</translation>
    </message>
    <message>
        <source>An error occurred during the calibration.

Disconnect the USB cable, open the scanner, remove the page and then close the scanner.
Reconnect the USB cable and then run the calibration utility again.
Click on OK before continuing.
</source>
        <translation>Во время калибровки произошла ошибка.

Отсоедините кабель USB, откройте сканер, извлеките страницу и закройте сканер.
Снова подключите кабель USB и повторно запустите программу калибровки.
Нажмите OK, прежде чем продолжить.
</translation>
    </message>
</context>
</TS>
