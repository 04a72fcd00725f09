<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR" sourcelanguage="en">
<context>
    <name>KPScannerQTModuleConfigPanel</name>
    <message>
        <source>Firmware version:</source>
        <translation>Versão do firmware:</translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation>Número de série:</translation>
    </message>
    <message>
        <source>LLD version:</source>
        <translation>Versão do LLD:</translation>
    </message>
    <message>
        <source>Driver version:</source>
        <translation>Versão do driver:</translation>
    </message>
    <message>
        <source>First scan on:</source>
        <translation>Primeira digitalização em:</translation>
    </message>
    <message>
        <source>Total number of pages scanned:</source>
        <translation>Número total de páginas digitalizadas:</translation>
    </message>
    <message>
        <source>From flatbed:</source>
        <translation>Do mesa:</translation>
    </message>
    <message>
        <source>From ADF (simplex):</source>
        <translation>Do ADF (simplex):</translation>
    </message>
    <message>
        <source>From ADF (duplex):</source>
        <translation>Do ADF (duplex):</translation>
    </message>
    <message>
        <source>Pad scan:</source>
        <translation>Digitalizações do separador:</translation>
    </message>
    <message>
        <source>Scans since rollers were last:</source>
        <translation>Digitalizações desde que os roletes foram:</translation>
    </message>
    <message>
        <source>Cleaned:</source>
        <translation>limpos:</translation>
    </message>
    <message>
        <source>Replaced:</source>
        <translation>substituídos:</translation>
    </message>
    <message>
        <source>Multifeed:</source>
        <translation>Alimentação múltipla:</translation>
    </message>
    <message>
        <source>Jam:</source>
        <translation>Atolamento:</translation>
    </message>
    <message>
        <source>Calibrate</source>
        <translation>Calibrar</translation>
    </message>
    <message>
        <source>Calibrate Scanner</source>
        <translation>Calibrar o scanner</translation>
    </message>
    <message>
        <source>Check for &amp;firmware update</source>
        <translation>Procurar atualização de &amp;firmware</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Atualizar</translation>
    </message>
    <message>
        <source>Power settings</source>
        <translation>Configurações de energia</translation>
    </message>
    <message>
        <source>&amp;Sleep mode:</source>
        <translation>Modo de &amp;suspensão:</translation>
    </message>
    <message>
        <source>&amp;Power off:</source>
        <translation>&amp;Desligamento:</translation>
    </message>
    <message>
        <source> minute(s)</source>
        <translation> minuto(s)</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;ff</source>
        <translation>&amp;Desligar a lâmpada</translation>
    </message>
    <message>
        <source>Turn lamp o&amp;n</source>
        <translation>&amp;Ligar a lâmpada</translation>
    </message>
    <message>
        <source>Reset device</source>
        <translation>Redefinir o dispositivo</translation>
    </message>
</context>
<context>
    <name>KPScannerQTModule</name>
    <message>
        <source>Set scanner to low power now</source>
        <translation>Colocar o scanner em modo de baixo consumo agora</translation>
    </message>
    <message>
        <source>Wake scanner from low power now</source>
        <translation>Despertar o scanner do modo de baixo consumo agora</translation>
    </message>
    <message>
        <source>Error In Driver UI Module</source>
        <translation>Erro no módulo de interface do driver</translation>
    </message>
    <message>
        <source>Unable to load font "</source>
        <translation>Não é possível carregar a fonte "</translation>
    </message>
    <message>
        <source>" from the resources.</source>
        <translation>" dos recursos.</translation>
    </message>
    <message>
        <source>If the scanner's firmware version is out of date, click this button to update the scanner</source>
        <translation>Se a versão do firmware do scanner estiver desatualizada, clique neste botão para atualizar o scanner</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been cleaned</source>
        <translation>Redefinir a contagem de digitalizações para 0 após a limpeza dos roletes</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the pad has been replaced</source>
        <translation>Redefinir a contagem de digitalizações para 0 após a substituição do separador</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been replaced</source>
        <translation>Redefinir a contagem de digitalizações para 0 após a substituição dos roletes</translation>
    </message>
    <message>
        <source>Reset the scan count to zero</source>
        <translation>Zerar a contagem de digitalizações</translation>
    </message>
    <message>
        <source>You need administrative privileges to reset this counter</source>
        <translation>Você precisa de privilégios de administrador para redefinir este contador</translation>
    </message>
    <message>
        <source>You need administrative privileges to update scanner firmware</source>
        <translation>Você precisa de privilégios de administrador para atualizar o firmware do scanner</translation>
    </message>
    <message>
        <source>Error Occurred</source>
        <translation>Ocorreu um erro</translation>
    </message>
    <message>
        <source>No connection with device</source>
        <translation>Sem conexão com o dispositivo</translation>
    </message>
    <message>
        <source>The scanner is in use by another application.</source>
        <translation>O scanner está sendo usado por outro aplicativo.</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Nunca</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it goes into sleep mode</source>
        <translation>Insira o número de minutos que o scanner deve aguardar antes de entrar no modo de suspensão</translation>
    </message>
    <message>
        <source>Save any changes in the sleep mode field</source>
        <translation>Salvar as alterações no campo do modo de suspensão</translation>
    </message>
    <message>
        <source>Reset to the default sleep mode timeout</source>
        <translation>Redefinir para o tempo limite padrão do modo de suspensão</translation>
    </message>
    <message>
        <source>This value cannot be adjusted</source>
        <translation>Este valor não pode ser ajustado</translation>
    </message>
    <message>
        <source>This value cannot be set</source>
        <translation>Este valor não pode ser definido</translation>
    </message>
    <message>
        <source>This value cannot be reset</source>
        <translation>Este valor não pode ser redefinido</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it turns itself off</source>
        <translation>Insira o número de minutos que o scanner deve aguardar antes de se desligar</translation>
    </message>
    <message>
        <source>Save any changes in the power off field</source>
        <translation>Salvar as alterações no campo de desligamento</translation>
    </message>
    <message>
        <source>Reset to the default power off timeout</source>
        <translation>Redefinir para o tempo limite padrão de desligamento</translation>
    </message>
    <message>
        <source>To maintain the scanner's quality it needs to be calibrated periodically.

Please insert the calibration page in the scanner as shown in the image.

Caution: do not attempt to calibrate the scanner with any other type of document(i.e. white paper or a copy of the calibration page).</source>
        <translation>Para manter a qualidade do scanner, é necessário calibrá-lo periodicamente.

Insira a página de calibração no scanner conforme mostrado na imagem.

Cuidado: não tente calibrar o scanner com nenhum outro tipo de documento (por exemplo, papel branco ou uma cópia da página de calibração).</translation>
    </message>
    <message>
        <source>The scanner needs to be calibrated.
The calibration process has started automatically.
Calibration is finished when the status light is blue.</source>
        <translation>O scanner precisa ser calibrado.
O processo de calibração foi iniciado automaticamente.
A calibração termina quando a luz de status fica azul.</translation>
    </message>
    <message>
        <source>Waiting for scanner initialization to complete ...</source>
        <translation>Aguardando a conclusão da inicialização do scanner ...</translation>
    </message>
    <message>
        <source>An error occurred during the calibration.

Disconnect the USB cable, open the scanner, remove the page and then close the scanner.
Reconnect the USB cable and then run the calibration utility again.
Click on OK before continuing.
</source>
        <translation>Ocorreu um erro durante a calibração.

Desconecte o cabo USB, abra o scanner, remova a página e feche o scanner.
Reconecte o cabo USB e execute o utilitário de calibração novamente.
Clique em OK antes de continuar.
</translation>
    </message>
</context>
</TS>
