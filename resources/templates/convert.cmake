# Turns one flat ODS template source into the .xls file the programs load.
#   cmake -DSOFFICE=... -DSOURCE=x.fods -DOUTPUT=bin/x.xls -DWORK=dir -P convert.cmake
# The office runs headless with a profile of its own, made afresh in WORK for this one
# conversion: it never touches a user's profile, never hands the job to an office that is
# already running, and several conversions can run side by side.
foreach(var SOFFICE SOURCE OUTPUT WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "convert.cmake: ${var} not given")
  endif()
endforeach()

get_filename_component(name "${SOURCE}" NAME_WE)
set(profile "${WORK}/${name}.profile")
set(outdir "${WORK}/${name}.out")
string(REPLACE " " "%20" profile_url "file://${profile}")
file(REMOVE_RECURSE "${profile}" "${outdir}")
file(MAKE_DIRECTORY "${outdir}")

# The office answers 0 even when it could not convert; the file it leaves behind decides.
execute_process(
  COMMAND "${SOFFICE}" "-env:UserInstallation=${profile_url}" --headless --invisible
          --nologo --norestore --nolockcheck
          --convert-to "xls:MS Excel 97" --outdir "${outdir}" "${SOURCE}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output
  TIMEOUT 600)
set(converted "${outdir}/${name}.xls")
if(NOT result EQUAL 0 OR NOT EXISTS "${converted}")
  message(FATAL_ERROR "could not convert ${SOURCE} with ${SOFFICE} (${result}):\n${output}")
endif()

file(COPY_FILE "${converted}" "${OUTPUT}.part")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
file(REMOVE_RECURSE "${profile}" "${outdir}")
