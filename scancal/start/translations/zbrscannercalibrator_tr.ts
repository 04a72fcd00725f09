<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="tr_TR">
<context>
    <name>CHALWrapper</name>
    <message>
        <source>Scanner could not be found in the registry</source>
        <translation>Tarayıcı kayıt defterinde bulunamadı</translation>
    </message>
    <message>
        <source>CoCreateInstance failed</source>
        <translation>CoCreateInstance başarısız oldu</translation>
    </message>
    <message>
        <source>SendHALControl failed</source>
        <translation>SendHALControl başarısız oldu</translation>
    </message>
    <message>
        <source>LockScanner failed</source>
        <translation>LockScanner başarısız oldu</translation>
    </message>
    <message>
        <source>ScannerModule does not exist</source>
        <translation>ScannerModule mevcut değil</translation>
    </message>
    <message>
        <source>ScannerModule could not be loaded</source>
        <translation>ScannerModule yüklenemedi</translation>
    </message>
    <message>
        <source>An error occurred during the calibration.
Please run the calibration again.
Cannot connect to the scanner.</source>
        <translation>Kalibrasyon sırasında bir hata oluştu.
Lütfen kalibrasyonu yeniden çalıştırın.
Tarayıcıya bağlanılamıyor.</translation>
    </message>
    <message>
        <source>An error occurred during the calibration.

Disconnect the USB cable, open the scanner, remove the page and then close the scanner.
Reconnect the USB cable and then run the calibration utility again.
Click on OK before continuing.</source>
        <translation>Kalibrasyon sırasında bir hata oluştu.

USB kablosunu çıkarın, tarayıcıyı açın, sayfayı çıkarın ve tarayıcıyı kapatın.
USB kablosunu yeniden takın ve kalibrasyon yardımcı programını yeniden çalıştırın.
Devam etmeden önce Tamam'ı tıklatın.</translation>
    </message>
</context>
<context>
    <name>ZBRScannerCalibrator</name>
    <message>
        <source>Scanner Cleaning</source>
        <translation>Tarayıcı temizliği</translation>
    </message>
    <message>
        <source>Scanner Calibration</source>
        <translation>Tarayıcı kalibrasyonu</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>İptal</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Kapat</translation>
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
