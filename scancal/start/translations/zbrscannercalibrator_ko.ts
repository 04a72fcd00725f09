<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>CHALWrapper</name>
    <message>
        <source>Scanner could not be found in the registry</source>
        <translation>레지스트리에서 스캐너를 찾을 수 없습니다</translation>
    </message>
    <message>
        <source>CoCreateInstance failed</source>
        <translation>CoCreateInstance 실패</translation>
    </message>
    <message>
        <source>SendHALControl failed</source>
        <translation>SendHALControl 실패</translation>
    </message>
    <message>
        <source>LockScanner failed</source>
        <translation>LockScanner 실패</translation>
    </message>
    <message>
        <source>ScannerModule does not exist</source>
        <translation>ScannerModule이 없습니다</translation>
    </message>
    <message>
        <source>ScannerModule could not be loaded</source>
        <translation>ScannerModule을 로드할 수 없습니다</translation>
    </message>
    <message>
        <source>An error occurred during the calibration.
Please run the calibration again.
Cannot connect to the scanner.</source>
        <translation>보정 중에 오류가 발생했습니다.
보정을 다시 실행하십시오.
스캐너에 연결할 수 없습니다.</translation>
    </message>
    <message>
        <source>An error occurred during the calibration.

Disconnect the USB cable, open the scanner, remove the page and then close the scanner.
Reconnect the USB cable and then run the calibration utility again.
Click on OK before continuing.</source>
        <translation>보정 중에 오류가 발생했습니다.

USB 케이블을 분리하고 스캐너를 열어 페이지를 꺼낸 다음 스캐너를 닫으십시오.
USB 케이블을 다시 연결한 다음 보정 유틸리티를 다시 실행하십시오.
계속하기 전에 [확인]을 클릭하십시오.</translation>
    </message>
</context>
<context>
    <name>ZBRScannerCalibrator</name>
    <message>
        <source>Scanner Cleaning</source>
        <translation>스캐너 청소</translation>
    </message>
    <message>
        <source>Scanner Calibration</source>
        <translation>스캐너 보정</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>취소</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>닫기</translation>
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
