<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru" sourcelanguage="en">
<context>
    <name>Global</name>
    <message>
        <source>Device settings</source>
        <translation>Параметры устройства</translation>
    </message>
    <message>
        <source>Driver settings</source>
        <translation>Параметры драйвера</translation>
    </message>
    <message>
        <source>Application settings</source>
        <translation>Параметры приложения</translation>
    </message>
</context>
<context>
    <name>KPScannerQTModuleConfigPanel</name>
    <message>
        <source>Properties</source>
        <translation>Свойства</translation>
    </message>
    <message>
        <source>This option can only be changed when the scanner properties windows are opened from the Windows Control Panel.</source>
        <translation>Этот параметр можно изменить, только если окна свойств сканера открыты из панели управления Windows.</translation>
    </message>
    <message>
        <source>You need administrative privileges to change this setting.</source>
        <translation>Для изменения этого параметра нужны права администратора.</translation>
    </message>
</context>
<context>
    <name>DriversConfig</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Общие</translation>
    </message>
    <message>
        <source>Lock settings</source>
        <translation>Заблокировать параметры</translation>
    </message>
    <message>
        <source>Select to prevent the interface options from being changed by a user.</source>
        <translation>Выберите, чтобы пользователь не мог изменять параметры интерфейса.</translation>
    </message>
    <message>
        <source>Default preset:</source>
        <translation>Набор настроек по умолчанию:</translation>
    </message>
    <message>
        <source>Select a default preset for the TWAIN interface.</source>
        <translation>Выберите набор настроек по умолчанию для интерфейса TWAIN.</translation>
    </message>
    <message>
        <source>TWAIN driver</source>
        <translation>Драйвер TWAIN</translation>
    </message>
    <message>
        <source>Auto transfer</source>
        <translation>Автоматическая передача</translation>
    </message>
    <message>
        <source>Scanning and transfer starts when the scanner detects media.</source>
        <translation>Сканирование и передача начинаются, когда сканер обнаруживает носитель.</translation>
    </message>
    <message>
        <source>Auto close on transfer</source>
        <translation>Автоматически закрывать после передачи</translation>
    </message>
    <message>
        <source>The interface closes automatically when scanning is complete.</source>
        <translation>Интерфейс закрывается автоматически по завершении сканирования.</translation>
    </message>
    <message>
        <source>Force UI-less</source>
        <translation>Принудительно без интерфейса</translation>
    </message>
    <message>
        <source>For use with applications that do not normally support UI-less mode.</source>
        <translation>Для приложений, которые обычно не поддерживают режим без интерфейса.</translation>
    </message>
    <message>
        <source>Preset overrides capabilities</source>
        <translation>Набор настроек важнее возможностей</translation>
    </message>
    <message>
        <source>The default preset will override any changes made by the calling application.</source>
        <translation>Набор настроек по умолчанию заменит любые изменения, сделанные вызывающим приложением.</translation>
    </message>
    <message>
        <source>Fail open if scanner not present</source>
        <translation>Не открывать, если сканер отсутствует</translation>
    </message>
    <message>
        <source>Prevents the driver from opening if the scanner is not connected.</source>
        <translation>Не позволяет открыть драйвер, если сканер не подключён.</translation>
    </message>
    <message>
        <source>Enable user compression</source>
        <translation>Разрешить выбор сжатия пользователем</translation>
    </message>
    <message>
        <source>Allows the user to specify the type of compression used.</source>
        <translation>Позволяет пользователю выбрать тип сжатия.</translation>
    </message>
    <message>
        <source>Remember compression</source>
        <translation>Запоминать сжатие</translation>
    </message>
    <message>
        <source>Compression settings will be saved and loaded from presets and last used settings.</source>
        <translation>Параметры сжатия будут сохраняться и загружаться из наборов настроек и последних использованных параметров.</translation>
    </message>
    <message>
        <source>Suppress TWCC_CAPSEQERROR</source>
        <translation>Подавлять TWCC_CAPSEQERROR</translation>
    </message>
    <message>
        <source>Return default value if there is a TWCC_CAPSEQERROR error</source>
        <translation>Возвращать значение по умолчанию при ошибке TWCC_CAPSEQERROR</translation>
    </message>
    <message>
        <source>Make TWAIN topmost UI</source>
        <translation>Интерфейс TWAIN поверх всех окон</translation>
    </message>
    <message>
        <source>Always show the TWAIN interface in front of all other open windows. </source>
        <translation>Всегда показывать интерфейс TWAIN поверх всех остальных открытых окон. </translation>
    </message>
    <message>
        <source>WIA driver</source>
        <translation>Драйвер WIA</translation>
    </message>
    <message>
        <source>Use default WIA UI</source>
        <translation>Использовать стандартный интерфейс WIA</translation>
    </message>
    <message>
        <source>Use the Microsoft WIA interface instead of the scanner's custom interface.</source>
        <translation>Использовать интерфейс Microsoft WIA вместо собственного интерфейса сканера.</translation>
    </message>
    <message>
        <source>Emulate WIA 1.0</source>
        <translation>Эмулировать WIA 1.0</translation>
    </message>
    <message>
        <source>Select to display the scanner's custom interface in WIA 1.0 applications.</source>
        <translation>Выберите, чтобы показывать собственный интерфейс сканера в приложениях WIA 1.0.</translation>
    </message>
</context>
<context>
    <name>CKPScannerQTModuleBase</name>
    <message>
        <source>Default settings</source>
        <translation>Параметры по умолчанию</translation>
    </message>
    <message>
        <source>Last used settings</source>
        <translation>Последние использованные параметры</translation>
    </message>
    <message>
        <source>Attention!</source>
        <translation>Внимание!</translation>
    </message>
    <message>
        <source>Power cycle the scanner and click OK.</source>
        <translation>Выключите и снова включите сканер, затем нажмите OK.</translation>
    </message>
    <message>
        <source>This will change WIA driver behaviour. Do you want to continue?</source>
        <translation>Это изменит поведение драйвера WIA. Продолжить?</translation>
    </message>
</context>
</TS>
