# cmake -DFORM=43|45 -DSOURCE=extension.js -DOUTPUT=file -P make-form.cmake
# Keeps the lines of one form of the extension: the other form's blocks go,
# and every block marker.
if(FORM STREQUAL 43)
  set(drop 45)
else()
  set(drop 43)
endif()
execute_process(
  COMMAND sed -e "/^\\/\\/ >>> ${drop}$/,/^\\/\\/ <<<$/d" -e "/^\\/\\/ \\(>>> ${FORM}\\|<<<\\)$/d"
  INPUT_FILE ${SOURCE} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "sed failed on ${SOURCE}")
endif()
