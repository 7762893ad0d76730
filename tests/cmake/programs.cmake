# The programs and data files the tests run or read that the build does not
# link. Each is looked up here, so that it stands in the cache beside the
# libraries and headers; a test whose program is missing is still built and
# run, and fails with a line naming the Debian package to install.
#
# km4706_find_program(VAR NAME PACKAGE [PATHS dir...]): VAR is the program's
# path, or VAR-NOTFOUND; VAR_PACKAGE names its package.
function(km4706_find_program var name package)
  cmake_parse_arguments(P "" "" "PATHS" ${ARGN})
  if(P_PATHS)
    find_program(${var} ${name} PATHS ${P_PATHS} NO_DEFAULT_PATH DOC "${name}, from the Debian package ${package}")
  else()
    find_program(${var} ${name} DOC "${name}, from the Debian package ${package}")
  endif()
  set(${var}_PACKAGE ${package} CACHE INTERNAL "")
  set(${var}_NAME ${name} CACHE INTERNAL "")
endfunction()

# km4706_find_data(VAR NAME PACKAGE PATHS dir...): the same for a file.
function(km4706_find_data var name package)
  cmake_parse_arguments(P "" "" "PATHS" ${ARGN})
  find_file(${var} ${name} PATHS ${P_PATHS} NO_DEFAULT_PATH DOC "${name}, from the Debian package ${package}")
  set(${var}_PACKAGE ${package} CACHE INTERNAL "")
  set(${var}_NAME ${name} CACHE INTERNAL "")
endfunction()

# km4706_command_of(OUT PROGRAM [NEEDS VAR...]): the command that runs the
# found program PROGRAM (a path or a target), or, when one of the NEEDS was
# not found, a command that fails naming that one's package (the test's own
# arguments are passed on and ignored).
function(km4706_command_of out program)
  cmake_parse_arguments(C "" "" "NEEDS" ${ARGN})
  foreach(var ${C_NEEDS})
    if(NOT ${var})
      set(${out} ${CMAKE_COMMAND} -DWHAT=${${var}_NAME} -DPACKAGE=${${var}_PACKAGE}
          -P ${KM4706_MISSING_SCRIPT} -- PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} ${program} PARENT_SCOPE)
endfunction()
set(KM4706_MISSING_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/missing.cmake)

# Debian's Python, with openpyxl (an independent reader of the workbooks):
# the Python on PATH may be another one without Debian's modules.
km4706_find_program(KM4706_PYTHON3 python3 python3-minimal PATHS /usr/bin)
km4706_find_data(KM4706_OPENPYXL openpyxl/__init__.py python3-openpyxl PATHS /usr/lib/python3/dist-packages)
# mbpoll: an independent Modbus master against the simulated recorder.
km4706_find_program(KM4706_MBPOLL mbpoll mbpoll)
# The desktop entry and the AppStream data are validated.
km4706_find_program(KM4706_DESKTOP_FILE_VALIDATE desktop-file-validate desktop-file-utils)
km4706_find_program(KM4706_APPSTREAMCLI appstreamcli appstream)
# cpack -G DEB reads the programs' library needs with dpkg-shlibdeps, which
# runs file on each of them first.
km4706_find_program(KM4706_DPKG_SHLIBDEPS dpkg-shlibdeps dpkg-dev)
km4706_find_program(KM4706_FILE file file)
km4706_find_program(KM4706_DPKG_DEB dpkg-deb dpkg)
# The manual pages must render without a warning.
km4706_find_program(KM4706_GROFF groff groff-base)
# The installed programs run as the user nobody.
km4706_find_program(KM4706_SETPRIV setpriv util-linux)
# The example systemd units of the nightly fleet download are verified
# (systemd is on every new Debian 12 machine).
km4706_find_program(KM4706_SYSTEMD_ANALYZE systemd-analyze systemd)
# The glyph check compiles the Chinese locale from its source, and draws
# with the two CJK faces the window meets on Debian desktops.
km4706_find_program(KM4706_LOCALEDEF localedef libc-bin)
km4706_find_data(KM4706_LOCALE_ZH_CN zh_CN locales PATHS /usr/share/i18n/locales)
km4706_find_data(KM4706_FONT_NOTO_CJK NotoSansCJK-Regular.ttc fonts-noto-cjk PATHS /usr/share/fonts/opentype/noto)
km4706_find_data(KM4706_FONT_WQY_MICROHEI wqy-microhei.ttc fonts-wqy-microhei PATHS /usr/share/fonts/truetype/wqy)
# scripts/run.sh starts the window under xvfb-run (which needs xauth) when
# there is no display.
km4706_find_program(KM4706_XVFB_RUN xvfb-run xvfb)
km4706_find_program(KM4706_XAUTH xauth xauth)
# The message boxes are tested under a window manager: openbox on an X
# server of the test's own, the operator's input through xdotool, and the
# window manager's view read with xprop and xwininfo.
km4706_find_program(KM4706_XVFB Xvfb xvfb)
km4706_find_program(KM4706_OPENBOX openbox openbox)
km4706_find_program(KM4706_XDOTOOL xdotool xdotool)
km4706_find_program(KM4706_XPROP xprop x11-utils)
km4706_find_program(KM4706_XWININFO xwininfo x11-utils)

# The archive on a PostgreSQL 15 server of the test's own: initdb and
# pg_ctl make and run it, psql reads it back. Debian keeps them in
# /usr/lib/postgresql/15/bin (postgresql-15, which pulls in
# postgresql-client-15); a machine may link them into /usr/local/bin.
km4706_find_program(KM4706_INITDB initdb postgresql-15 PATHS /usr/lib/postgresql/15/bin /usr/local/bin)
km4706_find_program(KM4706_PG_CTL pg_ctl postgresql-15 PATHS /usr/lib/postgresql/15/bin /usr/local/bin)
km4706_find_program(KM4706_PSQL psql postgresql-client-15 PATHS /usr/lib/postgresql/15/bin /usr/local/bin)

# What the C++ tests need to know of them: link this.
add_library(km4706_testprograms INTERFACE)
target_compile_definitions(km4706_testprograms INTERFACE
  KM4706_PYTHON3="${KM4706_PYTHON3}" KM4706_OPENPYXL="${KM4706_OPENPYXL}" KM4706_MBPOLL="${KM4706_MBPOLL}")
