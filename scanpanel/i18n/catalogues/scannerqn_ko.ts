<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko" sourcelanguage="en">
<context>
    <name>KPScannerQTModuleConfigPanel</name>
    <message>
        <source>Firmware version:</source>
        <translation>펌웨어 버전:</translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation>일련 번호:</translation>
    </message>
    <message>
        <source>LLD version:</source>
        <translation>LLD 버전:</translation>
    </message>
    <message>
        <source>Driver version:</source>
        <translation>드라이버 버전:</translation>
    </message>
    <message>
        <source>First scan on:</source>
        <translation>최초 스캔 날짜:</translation>
    </message>
    <message>
        <source>Total number of pages scanned:</source>
        <translation>스캔한 총 페이지 수:</translation>
    </message>
    <message>
        <source>From flatbed:</source>
        <translation>평판:</translation>
    </message>
    <message>
        <source>From ADF (simplex):</source>
        <translation>ADF(단면):</translation>
    </message>
    <message>
        <source>From ADF (duplex):</source>
        <translation>ADF(양면):</translation>
    </message>
    <message>
        <source>Pad scan:</source>
        <translation>패드 스캔:</translation>
    </message>
    <message>
        <source>Scans since rollers were last:</source>
        <translation>마지막 롤러 작업 이후 스캔 수:</translation>
    </message>
    <message>
        <source>Cleaned:</source>
        <translation>청소:</translation>
    </message>
    <message>
        <source>Replaced:</source>
        <translation>교체:</translation>
    </message>
    <message>
        <source>Multifeed:</source>
        <translation>다중 급지:</translation>
    </message>
    <message>
        <source>Jam:</source>
        <translation>용지 걸림:</translation>
    </message>
    <message>
        <source>Calibrate</source>
        <translation>보정</translation>
    </message>
    <message>
        <source>Calibrate Scanner</source>
        <translation>스캐너 보정</translation>
    </message>
    <message>
        <source>Check for &amp;firmware update</source>
        <translation>펌웨어 업데이트 확인(&amp;F)</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>업데이트</translation>
    </message>
    <message>
        <source>Power settings</source>
        <translation>전원 설정</translation>
    </message>
    <message>
        <source>&amp;Sleep mode:</source>
        <translation>절전 모드(&amp;S):</translation>
    </message>
    <message>
        <source>&amp;Power off:</source>
        <translation>전원 끄기(&amp;P):</translation>
    </message>
    <message>
        <source> minute(s)</source>
        <translation> 분</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;ff</source>
        <translation>램프 끄기(&amp;F)</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;n</source>
        <translation>램프 켜기(&amp;N)</translation>
    </message>
    <message>
        <source>Reset device</source>
        <translation>장치 재설정</translation>
    </message>
</context>
<context>
    <name>KPScannerQTModule</name>
    <message>
        <source>Set scanner to low power now</source>
        <translation>지금 스캐너를 저전력 모드로 전환</translation>
    </message>
    <message>
        <source>Wake scanner from low power now</source>
        <translation>지금 스캐너를 저전력 모드에서 깨우기</translation>
    </message>
    <message>
        <source>Error In Driver UI Module</source>
        <translation>드라이버 UI 모듈 오류</translation>
    </message>
    <message>
        <source>Unable to load font "</source>
        <translation>리소스에서 글꼴 "</translation>
    </message>
    <message>
        <source>" from the resources.</source>
        <translation>"을(를) 로드할 수 없습니다.</translation>
    </message>
    <message>
        <source>If the scanner's firmware version is out of date, click this button to update the scanner</source>
        <translation>스캐너의 펌웨어 버전이 오래된 경우 이 단추를 클릭하여 스캐너를 업데이트하십시오</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been cleaned</source>
        <translation>롤러를 청소한 후 스캔 수를 0으로 재설정</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the pad has been replaced</source>
        <translation>패드를 교체한 후 스캔 수를 0으로 재설정</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been replaced</source>
        <translation>롤러를 교체한 후 스캔 수를 0으로 재설정</translation>
    </message>
    <message>
        <source>Reset the scan count to zero</source>
        <translation>스캔 수를 0으로 재설정</translation>
    </message>
    <message>
        <source>You need administrative privileges to reset this counter</source>
        <translation>이 카운터를 재설정하려면 관리자 권한이 필요합니다</translation>
    </message>
    <message>
        <source>You need administrative privileges to update scanner firmware</source>
        <translation>스캐너 펌웨어를 업데이트하려면 관리자 권한이 필요합니다</translation>
    </message>
    <message>
        <source>Error Occurred</source>
        <translation>오류 발생</translation>
    </message>
    <message>
        <source>No connection with device</source>
        <translation>장치와 연결되어 있지 않습니다</translation>
    </message>
    <message>
        <source>The scanner is in use by another application.</source>
        <translation>다른 응용 프로그램에서 스캐너를 사용하고 있습니다.</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>사용 안 함</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it goes into sleep mode</source>
        <translation>스캐너가 절전 모드로 전환되기 전에 대기할 시간(분)을 입력하십시오</translation>
    </message>
    <message>
        <source>Save any changes in the sleep mode field</source>
        <translation>절전 모드 필드의 변경 내용 저장</translation>
    </message>
    <message>
        <source>Reset to the default sleep mode timeout</source>
        <translation>기본 절전 모드 시간 제한으로 재설정</translation>
    </message>
    <message>
        <source>This value cannot be adjusted</source>
        <translation>이 값은 조정할 수 없습니다</translation>
    </message>
    <message>
        <source>This value cannot be set</source>
        <translation>이 값은 설정할 수 없습니다</translation>
    </message>
    <message>
        <source>This value cannot be reset</source>
        <translation>이 값은 재설정할 수 없습니다</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it turns itself off</source>
        <translation>스캐너가 자동으로 꺼지기 전에 대기할 시간(분)을 입력하십시오</translation>
    </message>
    <message>
        <source>Save any changes in the power off field</source>
        <translation>전원 끄기 필드의 변경 내용 저장</translation>
    </message>
    <message>
        <source>Reset to the default power off timeout</source>
        <translation>기본 전원 끄기 시간 제한으로 재설정</translation>
    </message>
    <message>
        <source>To maintain the scanner's quality it needs to be calibrated periodically.

Please insert the calibration page in the scanner as shown in the image.

Caution: do not attempt to calibrate the scanner with any other type of document(i.e. white paper or a copy of the calibration page).</source>
        <translation>스캐너의 품질을 유지하려면 주기적으로 보정해야 합니다.

그림과 같이 보정 페이지를 스캐너에 넣으십시오.

주의: 다른 종류의 문서(예: 흰 종이 또는 보정 페이지의 복사본)로 스캐너를 보정하지 마십시오.</translation>
    </message>
    <message>
        <source>The scanner needs to be calibrated.
The calibration process has started automatically.
Calibration is finished when the status light is blue.</source>
        <translation>스캐너를 보정해야 합니다.
보정 과정이 자동으로 시작되었습니다.
상태 표시등이 파란색이 되면 보정이 끝납니다.</translation>
    </message>
    <message>
        <source>Waiting for scanner initialization to complete ...</source>
        <translation>스캐너 초기화가 완료되기를 기다리는 중...</translation>
    </message>
    <message>
        <source>An error occurred during the calibration.

Disconnect the USB cable, open the scanner, remove the page and then close the scanner.
Reconnect the USB cable and then run the calibration utility again.
Click on OK before continuing.
</source>
        <translation>보정 중에 오류가 발생했습니다.

USB 케이블을 분리하고 스캐너를 열어 페이지를 꺼낸 다음 스캐너를 닫으십시오.
USB 케이블을 다시 연결한 다음 보정 유틸리티를 다시 실행하십시오.
계속하기 전에 [확인]을 클릭하십시오.
</translation>
    </message>
</context>
</TS>
