# Installs the build into a scratch prefix and checks that the desktop can
# find the program: executable, desktop entry pointing at it, its icon, and
# what software centres read.
foreach(var BUILD_DIR PREFIX EXTENSION_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_install.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result})")
endif()

set(entry "${PREFIX}/share/applications/vantrel.desktop")
# The web-process extension where the installed program looks for it.
foreach(path "${PREFIX}/bin/vantrel" "${entry}" "${PREFIX}/${EXTENSION_DIR}/vantrel-web-extension.so"
             "${PREFIX}/share/icons/hicolor/scalable/apps/vantrel.svg"
             "${PREFIX}/share/icons/hicolor/48x48/apps/vantrel.png"
             "${PREFIX}/share/icons/hicolor/256x256/apps/vantrel.png"
             "${PREFIX}/share/metainfo/app.vantrel.vantrel.metainfo.xml")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()

file(STRINGS "${entry}" lines)
foreach(expected "[Desktop Entry]" "Type=Application" "Name=Vantrel" "Exec=vantrel" "Icon=vantrel"
                 "Terminal=false")
  list(FIND lines "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the desktop entry lacks \"${expected}\"")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
