<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko" sourcelanguage="en">
<context>
    <name>Global</name>
    <message>
        <source>Device settings</source>
        <translation>장치 설정</translation>
    </message>
    <message>
        <source>Driver settings</source>
        <translation>드라이버 설정</translation>
    </message>
    <message>
        <source>Application settings</source>
        <translation>응용 프로그램 설정</translation>
    </message>
</context>
<context>
    <name>KPScannerQTModuleConfigPanel</name>
    <message>
        <source>Properties</source>
        <translation>속성</translation>
    </message>
    <message>
        <source>This option can only be changed when the scanner properties windows are opened from the Windows Control Panel.</source>
        <translation>이 옵션은 Windows 제어판에서 스캐너 속성 창을 연 경우에만 변경할 수 있습니다.</translation>
    </message>
    <message>
        <source>You need administrative privileges to change this setting.</source>
        <translation>이 설정을 변경하려면 관리자 권한이 필요합니다.</translation>
    </message>
</context>
<context>
    <name>DriversConfig</name>
    <message>
        <source>Form</source>
        <translation>폼</translation>
    </message>
    <message>
        <source>General</source>
        <translation>일반</translation>
    </message>
    <message>
        <source>Lock settings</source>
        <translation>설정 잠금</translation>
    </message>
    <message>
        <source>Select to prevent the interface options from being changed by a user.</source>
        <translation>사용자가 인터페이스 옵션을 변경하지 못하게 하려면 선택하십시오.</translation>
    </message>
    <message>
        <source>Default preset:</source>
        <translation>기본 사전 설정:</translation>
    </message>
    <message>
        <source>Select a default preset for the TWAIN interface.</source>
        <translation>TWAIN 인터페이스의 기본 사전 설정을 선택하십시오.</translation>
    </message>
    <message>
        <source>TWAIN driver</source>
        <translation>TWAIN 드라이버</translation>
    </message>
    <message>
        <source>Auto transfer</source>
        <translation>자동 전송</translation>
    </message>
    <message>
        <source>Scanning and transfer starts when the scanner detects media.</source>
        <translation>스캐너가 용지를 감지하면 스캔과 전송이 시작됩니다.</translation>
    </message>
    <message>
        <source>Auto close on transfer</source>
        <translation>전송 후 자동으로 닫기</translation>
    </message>
    <message>
        <source>The interface closes automatically when scanning is complete.</source>
        <translation>스캔이 완료되면 인터페이스가 자동으로 닫힙니다.</translation>
    </message>
    <message>
        <source>Force UI-less</source>
        <translation>UI 없이 강제 실행</translation>
    </message>
    <message>
        <source>For use with applications that do not normally support UI-less mode.</source>
        <translation>일반적으로 UI 없는 모드를 지원하지 않는 응용 프로그램에서 사용합니다.</translation>
    </message>
    <message>
        <source>Preset overrides capabilities</source>
        <translation>사전 설정이 기능보다 우선</translation>
    </message>
    <message>
        <source>The default preset will override any changes made by the calling application.</source>
        <translation>기본 사전 설정이 호출한 응용 프로그램에서 변경한 내용보다 우선합니다.</translation>
    </message>
    <message>
        <source>Fail open if scanner not present</source>
        <translation>스캐너가 없으면 열기 실패</translation>
    </message>
    <message>
        <source>Prevents the driver from opening if the scanner is not connected.</source>
        <translation>스캐너가 연결되어 있지 않으면 드라이버가 열리지 않게 합니다.</translation>
    </message>
    <message>
        <source>Enable user compression</source>
        <translation>사용자 압축 사용</translation>
    </message>
    <message>
        <source>Allows the user to specify the type of compression used.</source>
        <translation>사용할 압축 유형을 사용자가 지정할 수 있습니다.</translation>
    </message>
    <message>
        <source>Remember compression</source>
        <translation>압축 설정 기억</translation>
    </message>
    <message>
        <source>Compression settings will be saved and loaded from presets and last used settings.</source>
        <translation>압축 설정이 사전 설정 및 마지막으로 사용한 설정에 저장되고 그로부터 로드됩니다.</translation>
    </message>
    <message>
        <source>Suppress TWCC_CAPSEQERROR</source>
        <translation>TWCC_CAPSEQERROR 표시 안 함</translation>
    </message>
    <message>
        <source>Return default value if there is a TWCC_CAPSEQERROR error</source>
        <translation>TWCC_CAPSEQERROR 오류가 발생하면 기본값 반환</translation>
    </message>
    <message>
        <source>Make TWAIN topmost UI</source>
        <translation>TWAIN UI를 항상 맨 위에 표시</translation>
    </message>
    <message>
        <source>Always show the TWAIN interface in front of all other open windows. </source>
        <translation>TWAIN 인터페이스를 항상 열려 있는 다른 모든 창 앞에 표시합니다. </translation>
    </message>
    <message>
        <source>WIA driver</source>
        <translation>WIA 드라이버</translation>
    </message>
    <message>
        <source>Use default WIA UI</source>
        <translation>기본 WIA UI 사용</translation>
    </message>
    <message>
        <source>Use the Microsoft WIA interface instead of the scanner's custom interface.</source>
        <translation>스캐너의 사용자 지정 인터페이스 대신 Microsoft WIA 인터페이스를 사용합니다.</translation>
    </message>
    <message>
        <source>Emulate WIA 1.0</source>
        <translation>WIA 1.0 에뮬레이션</translation>
    </message>
    <message>
        <source>Select to display the scanner's custom interface in WIA 1.0 applications.</source>
        <translation>WIA 1.0 응용 프로그램에서 스캐너의 사용자 지정 인터페이스를 표시하려면 선택하십시오.</translation>
    </message>
</context>
<context>
    <name>CKPScannerQTModuleBase</name>
    <message>
        <source>Default settings</source>
        <translation>기본 설정</translation>
    </message>
    <message>
        <source>Last used settings</source>
        <translation>마지막으로 사용한 설정</translation>
    </message>
    <message>
        <source>Attention!</source>
        <translation>주의!</translation>
    </message>
    <message>
        <source>Power cycle the scanner and click OK.</source>
        <translation>스캐너의 전원을 껐다가 다시 켠 다음 [확인]을 클릭하십시오.</translation>
    </message>
    <message>
        <source>This will change WIA driver behaviour. Do you want to continue?</source>
        <translation>WIA 드라이버의 동작이 변경됩니다. 계속하시겠습니까?</translation>
    </message>
</context>
</TS>
