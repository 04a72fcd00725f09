<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>KPScannerQTModuleConfigPanel</name>
    <message>
        <source>Firmware version:</source>
        <translation>固件版本：</translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation>序列号：</translation>
    </message>
    <message>
        <source>LLD version:</source>
        <translation>LLD 版本：</translation>
    </message>
    <message>
        <source>Driver version:</source>
        <translation>驱动程序版本：</translation>
    </message>
    <message>
        <source>First scan on:</source>
        <translation>首次扫描日期：</translation>
    </message>
    <message>
        <source>Total number of pages scanned:</source>
        <translation>扫描总页数：</translation>
    </message>
    <message>
        <source>From flatbed:</source>
        <translation>平板：</translation>
    </message>
    <message>
        <source>From ADF (simplex):</source>
        <translation>自动进纸器（单面）：</translation>
    </message>
    <message>
        <source>From ADF (duplex):</source>
        <translation>自动进纸器（双面）：</translation>
    </message>
    <message>
        <source>Pad scan:</source>
        <translation>分纸垫扫描：</translation>
    </message>
    <message>
        <source>Scans since rollers were last:</source>
        <translation>自上次处理滚轮以来的扫描数：</translation>
    </message>
    <message>
        <source>Cleaned:</source>
        <translation>清洁：</translation>
    </message>
    <message>
        <source>Replaced:</source>
        <translation>更换：</translation>
    </message>
    <message>
        <source>Multifeed:</source>
        <translation>多页进纸：</translation>
    </message>
    <message>
        <source>Jam:</source>
        <translation>卡纸：</translation>
    </message>
    <message>
        <source>Calibrate</source>
        <translation>校准</translation>
    </message>
    <message>
        <source>Calibrate Scanner</source>
        <translation>校准扫描仪</translation>
    </message>
    <message>
        <source>Check for &amp;firmware update</source>
        <translation>检查固件更新(&amp;F)</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Power settings</source>
        <translation>电源设置</translation>
    </message>
    <message>
        <source>&amp;Sleep mode:</source>
        <translation>睡眠模式(&amp;S)：</translation>
    </message>
    <message>
        <source>&amp;Power off:</source>
        <translation>关闭电源(&amp;P)：</translation>
    </message>
    <message>
        <source> minute(s)</source>
        <translation> 分钟</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;ff</source>
        <translation>关闭灯(&amp;F)</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;n</source>
        <translation>打开灯(&amp;N)</translation>
    </message>
    <message>
        <source>Reset device</source>
        <translation>重置设备</translation>
    </message>
</context>
<context>
    <name>KPScannerQTModule</name>
    <message>
        <source>Set scanner to low power now</source>
        <translation>立即将扫描仪设为低功耗模式</translation>
    </message>
    <message>
        <source>Wake scanner from low power now</source>
        <translation>立即将扫描仪从低功耗模式唤醒</translation>
    </message>
    <message>
        <source>Error In Driver UI Module</source>
        <translation>驱动程序界面模块出错</translation>
    </message>
    <message>
        <source>Unable to load font "</source>
        <translation>无法从资源加载字体“</translation>
    </message>
    <message>
        <source>" from the resources.</source>
        <translation>”。</translation>
    </message>
    <message>
        <source>If the scanner's firmware version is out of date, click this button to update the scanner</source>
        <translation>如果扫描仪的固件版本已过时，请单击此按钮更新扫描仪</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been cleaned</source>
        <translation>清洁滚轮后将扫描计数重置为 0</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the pad has been replaced</source>
        <translation>更换分纸垫后将扫描计数重置为 0</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been replaced</source>
        <translation>更换滚轮后将扫描计数重置为 0</translation>
    </message>
    <message>
        <source>Reset the scan count to zero</source>
        <translation>将扫描计数重置为零</translation>
    </message>
    <message>
        <source>You need administrative privileges to reset this counter</source>
        <translation>您需要管理员权限才能重置此计数器</translation>
    </message>
    <message>
        <source>You need administrative privileges to update scanner firmware</source>
        <translation>您需要管理员权限才能更新扫描仪固件</translation>
    </message>
    <message>
        <source>Error Occurred</source>
        <translation>发生错误</translation>
    </message>
    <message>
        <source>No connection with device</source>
        <translation>未与设备连接</translation>
    </message>
    <message>
        <source>The scanner is in use by another application.</source>
        <translation>扫描仪正由另一个应用程序使用。</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>从不</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it goes into sleep mode</source>
        <translation>输入扫描仪进入睡眠模式之前等待的分钟数</translation>
    </message>
    <message>
        <source>Save any changes in the sleep mode field</source>
        <translation>保存睡眠模式字段中的更改</translation>
    </message>
    <message>
        <source>Reset to the default sleep mode timeout</source>
        <translation>重置为默认的睡眠模式超时</translation>
    </message>
    <message>
        <source>This value cannot be adjusted</source>
        <translation>无法调整此值</translation>
    </message>
    <message>
        <source>This value cannot be set</source>
        <translation>无法设置此值</translation>
    </message>
    <message>
        <source>This value cannot be reset</source>
        <translation>无法重置此值</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it turns itself off</source>
        <translation>输入扫描仪自动关闭之前等待的分钟数</translation>
    </message>
    <message>
        <source>Save any changes in the power off field</source>
        <translation>保存关闭电源字段中的更改</translation>
    </message>
    <message>
        <source>Reset to the default power off timeout</source>
        <translation>重置为默认的关闭电源超时</translation>
    </message>
    <message>
        <source>To maintain the scanner's quality it needs to be calibrated periodically.

Please insert the calibration page in the scanner as shown in the image.

Caution: do not attempt to calibrate the scanner with any other type of document(i.e. white paper or a copy of the calibration page).</source>
        <translation>为保持扫描仪的质量，需要定期对其进行校准。

请按图示将校准页放入扫描仪。

注意：请勿尝试使用任何其他类型的文档（例如白纸或校准页的复印件）校准扫描仪。</translation>
    </message>
    <message>
        <source>The scanner needs to be calibrated.
The calibration process has started automatically.
Calibration is finished when the status light is blue.</source>
        <translation>需要校准扫描仪。
校准过程已自动开始。
状态指示灯变为蓝色时校准完成。</translation>
    </message>
    <message>
        <source>Waiting for scanner initialization to complete ...</source>
        <translation>正在等待扫描仪完成初始化...</translation>
    </message>
    <message>
        <source>An error occurred during the calibration.

Disconnect the USB cable, open the scanner, remove the page and then close the scanner.
Reconnect the USB cable and then run the calibration utility again.
Click on OK before continuing.
</source>
        <translation>校准期间出错。

请断开 USB 电缆，打开扫描仪，取出纸张，然后合上扫描仪。
重新连接 USB 电缆，然后再次运行校准实用程序。
继续之前请单击“确定”。
</translation>
    </message>
</context>
</TS>
