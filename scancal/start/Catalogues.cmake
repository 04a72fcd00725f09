# The calibration tool's catalogues, compiled into its resources under translations/: the
# tool's own (translations/zbrscannercalibrator_<language>.ts) and the toolkit's (Qt's qtbase
# catalogue of the language, as qt_<language>.qm). Sets scancal_catalogues_cpp, the source
# that holds them (resource name scancal_translations).
set(scancal_languages cn de en es fr it ko pt ru tr tw)
set(scancal_ts)
foreach(language ${scancal_languages})
    list(APPEND scancal_ts ${CMAKE_CURRENT_LIST_DIR}/translations/zbrscannercalibrator_${language}.ts)
endforeach()
set(scancal_catalogue_dir ${CMAKE_CURRENT_BINARY_DIR}/catalogues)
set_source_files_properties(${scancal_ts}
    PROPERTIES OUTPUT_LOCATION ${scancal_catalogue_dir}/translations)
qt5_add_translation(scancal_qm ${scancal_ts})

get_target_property(scancal_qmake Qt5::qmake IMPORTED_LOCATION)
execute_process(COMMAND ${scancal_qmake} -query QT_INSTALL_TRANSLATIONS
    OUTPUT_VARIABLE scancal_qt_translations OUTPUT_STRIP_TRAILING_WHITESPACE)
set(scancal_qrc_files)
foreach(pair cn:zh_CN de:de es:es fr:fr it:it ko:ko pt:pt_BR ru:ru tr:tr tw:zh_TW)
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 language)
    list(GET pair 1 catalogue)
    configure_file(${scancal_qt_translations}/qtbase_${catalogue}.qm
        ${scancal_catalogue_dir}/translations/qt_${language}.qm COPYONLY)
    string(APPEND scancal_qrc_files "<file>translations/qt_${language}.qm</file>\n")
endforeach()
foreach(language ${scancal_languages})
    string(APPEND scancal_qrc_files "<file>translations/zbrscannercalibrator_${language}.qm</file>\n")
endforeach()
set(scancal_qrc ${scancal_catalogue_dir}/scancal_translations.qrc)
file(WRITE ${scancal_qrc} "<RCC><qresource prefix=\"/\">\n${scancal_qrc_files}</qresource></RCC>\n")

set(scancal_catalogues_cpp ${scancal_catalogue_dir}/qrc_scancal_translations.cpp)
add_custom_command(OUTPUT ${scancal_catalogues_cpp}
    COMMAND Qt5::rcc --name scancal_translations -o ${scancal_catalogues_cpp} ${scancal_qrc}
    DEPENDS ${scancal_qrc} ${scancal_qm}
    WORKING_DIRECTORY ${scancal_catalogue_dir}
    COMMENT "Compiling the calibration tool's catalogues")
