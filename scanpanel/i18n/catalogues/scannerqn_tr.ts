<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="tr" sourcelanguage="en">
<context>
    <name>KPScannerQTModuleConfigPanel</name>
    <message>
        <source>Firmware version:</source>
        <translation>Ürün yazılımı sürümü:</translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation>Seri numarası:</translation>
    </message>
    <message>
        <source>LLD version:</source>
        <translation>LLD sürümü:</translation>
    </message>
    <message>
        <source>Driver version:</source>
        <translation>Sürücü sürümü:</translation>
    </message>
    <message>
        <source>First scan on:</source>
        <translation>İlk tarama tarihi:</translation>
    </message>
    <message>
        <source>Total number of pages scanned:</source>
        <translation>Taranan toplam sayfa sayısı:</translation>
    </message>
    <message>
        <source>From flatbed:</source>
        <translation>Düz yataktan:</translation>
    </message>
    <message>
        <source>From ADF (simplex):</source>
        <translation>ADF'den (tek yüz):</translation>
    </message>
    <message>
        <source>From ADF (duplex):</source>
        <translation>ADF'den (çift yüz):</translation>
    </message>
    <message>
        <source>Pad scan:</source>
        <translation>Ped taraması:</translation>
    </message>
    <message>
        <source>Scans since rollers were last:</source>
        <translation>Silindirlerin son işleminden beri tarama:</translation>
    </message>
    <message>
        <source>Cleaned:</source>
        <translation>Temizlendi:</translation>
    </message>
    <message>
        <source>Replaced:</source>
        <translation>Değiştirildi:</translation>
    </message>
    <message>
        <source>Multifeed:</source>
        <translation>Çoklu besleme:</translation>
    </message>
    <message>
        <source>Jam:</source>
        <translation>Sıkışma:</translation>
    </message>
    <message>
        <source>Calibrate</source>
        <translation>Kalibre et</translation>
    </message>
    <message>
        <source>Calibrate Scanner</source>
        <translation>Tarayıcıyı kalibre et</translation>
    </message>
    <message>
        <source>Check for &amp;firmware update</source>
        <translation>Ürün &amp;yazılımı güncellemesini denetle</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Güncelle</translation>
    </message>
    <message>
        <source>Power settings</source>
        <translation>Güç ayarları</translation>
    </message>
    <message>
        <source>&amp;Sleep mode:</source>
        <translation>&amp;Uyku modu:</translation>
    </message>
    <message>
        <source>&amp;Power off:</source>
        <translation>&amp;Kapanma:</translation>
    </message>
    <message>
        <source> minute(s)</source>
        <translation> dakika</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;ff</source>
        <translation>Lambayı &amp;kapat</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;n</source>
        <translation>Lambayı &amp;aç</translation>
    </message>
    <message>
        <source>Reset device</source>
        <translation>Aygıtı sıfırla</translation>
    </message>
</context>
<context>
    <name>KPScannerQTModule</name>
    <message>
        <source>Set scanner to low power now</source>
        <translation>Tarayıcıyı şimdi düşük güç moduna al</translation>
    </message>
    <message>
        <source>Wake scanner from low power now</source>
        <translation>Tarayıcıyı şimdi düşük güç modundan uyandır</translation>
    </message>
    <message>
        <source>Error In Driver UI Module</source>
        <translation>Sürücü arabirim modülünde hata</translation>
    </message>
    <message>
        <source>Unable to load font "</source>
        <translation>Kaynaklardan "</translation>
    </message>
    <message>
        <source>" from the resources.</source>
        <translation>" yazı tipi yüklenemedi.</translation>
    </message>
    <message>
        <source>If the scanner's firmware version is out of date, click this button to update the scanner</source>
        <translation>Tarayıcının ürün yazılımı sürümü güncel değilse tarayıcıyı güncellemek için bu düğmeyi tıklatın</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been cleaned</source>
        <translation>Silindirler temizlendikten sonra tarama sayısını 0'a sıfırla</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the pad has been replaced</source>
        <translation>Ped değiştirildikten sonra tarama sayısını 0'a sıfırla</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been replaced</source>
        <translation>Silindirler değiştirildikten sonra tarama sayısını 0'a sıfırla</translation>
    </message>
    <message>
        <source>Reset the scan count to zero</source>
        <translation>Tarama sayısını sıfırla</translation>
    </message>
    <message>
        <source>You need administrative privileges to reset this counter</source>
        <translation>Bu sayacı sıfırlamak için yönetici ayrıcalıkları gerekir</translation>
    </message>
    <message>
        <source>You need administrative privileges to update scanner firmware</source>
        <translation>Tarayıcı ürün yazılımını güncellemek için yönetici ayrıcalıkları gerekir</translation>
    </message>
    <message>
        <source>Error Occurred</source>
        <translation>Hata oluştu</translation>
    </message>
    <message>
        <source>No connection with device</source>
        <translation>Aygıtla bağlantı yok</translation>
    </message>
    <message>
        <source>The scanner is in use by another application.</source>
        <translation>Tarayıcı başka bir uygulama tarafından kullanılıyor.</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Hiçbir zaman</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it goes into sleep mode</source>
        <translation>Tarayıcının uyku moduna geçmeden önce bekleyeceği dakika sayısını girin</translation>
    </message>
    <message>
        <source>Save any changes in the sleep mode field</source>
        <translation>Uyku modu alanındaki değişiklikleri kaydet</translation>
    </message>
    <message>
        <source>Reset to the default sleep mode timeout</source>
        <translation>Varsayılan uyku modu zaman aşımına sıfırla</translation>
    </message>
    <message>
        <source>This value cannot be adjusted</source>
        <translation>Bu değer ayarlanamaz</translation>
    </message>
    <message>
        <source>This value cannot be set</source>
        <translation>Bu değer belirlenemez</translation>
    </message>
    <message>
        <source>This value cannot be reset</source>
        <translation>Bu değer sıfırlanamaz</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it turns itself off</source>
        <translation>Tarayıcının kendini kapatmadan önce bekleyeceği dakika sayısını girin</translation>
    </message>
    <message>
        <source>Save any changes in the power off field</source>
        <translation>Kapanma alanındaki değişiklikleri kaydet</translation>
    </message>
    <message>
        <source>Reset to the default power off timeout</source>
        <translation>Varsayılan kapanma zaman aşımına sıfırla</translation>
    </message>
    <message>
        <source>To maintain the scanner's quality it needs to be calibrated periodically.

Please insert the calibration page in the scanner as shown in the image.

Caution: do not attempt to calibrate the scanner with any other type of document(i.e. white paper or a copy of the calibration page).</source>
        <translation>Tarayıcının kalitesini korumak için düzenli aralıklarla kalibre edilmesi gerekir.

Lütfen kalibrasyon sayfasını resimde gösterildiği gibi tarayıcıya yerleştirin.

Dikkat: Tarayıcıyı başka türde bir belgeyle (ör. beyaz kâğıt veya kalibrasyon sayfasının bir kopyası) kalibre etmeye çalışmayın.</translation>
    </message>
    <message>
        <source>The scanner needs to be calibrated.
The calibration process has started automatically.
Calibration is finished when the status light is blue.</source>
        <translation>Tarayıcının kalibre edilmesi gerekiyor.
Kalibrasyon işlemi otomatik olarak başladı.
Durum ışığı mavi olduğunda kalibrasyon tamamlanmıştır.</translation>
    </message>
    <message>
        <source>Waiting for scanner initialization to complete ...</source>
        <translation>Tarayıcının başlatılmasının tamamlanması bekleniyor ...</translation>
    </message>
    <message>
        <source>An error occurred during the calibration.

Disconnect the USB cable, open the scanner, remove the page and then close the scanner.
Reconnect the USB cable and then run the calibration utility again.
Click on OK before continuing.
</source>
        <translation>Kalibrasyon sırasında bir hata oluştu.

USB kablosunu çıkarın, tarayıcıyı açın, sayfayı çıkarın ve tarayıcıyı kapatın.
USB kablosunu yeniden takın ve kalibrasyon yardımcı programını yeniden çalıştırın.
Devam etmeden önce Tamam'ı tıklatın.
</translation>
    </message>
</context>
</TS>
