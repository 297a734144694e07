# Renders the icon's SVG at each size and packs the images, all stored as PNG,
# into one .ico (icotool -r keeps each image's PNG as it is).
# Usage: cmake -DSVG=... -DICO=... -DWORK=... -DRSVG=... -DICOTOOL=... -P make_icon.cmake
set(sizes 256 128 64 48 32 24 16)
file(MAKE_DIRECTORY ${WORK})
set(raw_args)
foreach(size IN LISTS sizes)
  set(png ${WORK}/vantrel-${size}.png)
  execute_process(COMMAND ${RSVG} --width=${size} --height=${size} --format=png --output=${png} ${SVG}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "rsvg-convert failed for ${size} px")
  endif()
  list(APPEND raw_args --raw=${png})
endforeach()
execute_process(COMMAND ${ICOTOOL} --create --output=${ICO} ${raw_args} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "icotool failed")
endif()
