# The libraries stand in layers, each above the ones it builds on:
#
#   fileio, pointtypes              files, point types
#   modbus                          frames, judging, the link
#   *_core                          codecs, record layout, settings files
#   ops, archive, fleetrun,         the recorder's operations, the record archive,
#   fleetpage_core,                 a fleet's recorders worked through, what the
#   archivepage_core                page 归档 shows
#   settings, device, realtime,     the pages of the window, the device list
#   records, processing, fleetpage,
#   archivepage
#   app, km4706                     the window and the command line
#
# km4706_add_layers_test() adds a test that fails when a source of one layer
# includes a header of a layer above it. The layers are read from the
# targets' own source lists, so a file added to a target is checked too.

function(_km4706_layer_files out kind)
  set(files)
  foreach(target IN LISTS ARGN)
    if(NOT TARGET ${target})
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    foreach(s IN LISTS sources)
      if(NOT IS_ABSOLUTE "${s}")
        set(s "${dir}/${s}")
      endif()
      if(kind STREQUAL "headers" AND s MATCHES "\\.h$")
        get_filename_component(name "${s}" NAME)
        list(APPEND files "${name}")
      elseif(kind STREQUAL "sources" AND s MATCHES "\\.(h|cpp)$")
        list(APPEND files "${s}")
      endif()
    endforeach()
  endforeach()
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

function(km4706_add_layers_test)
  # One entry a layer, its targets separated by commas.
  set(layers
    "fileio,pointtypes"
    "modbus"
    "settings_core,device_core,realtime_core,records_core,processing_core"
    "ops,archive,fleetrun,fleetpage_core,archivepage_core"
    "settings,device,realtime,records,processing,fleetpage,archivepage"
    "app,km4706,km4706-soil")
  list(LENGTH layers n)
  math(EXPR last "${n} - 1")
  set(args)
  foreach(i RANGE 0 ${last})
    list(GET layers ${i} targets_text)
    string(REPLACE "," ";" targets "${targets_text}")
    _km4706_layer_files(sources sources ${targets})
    # Every header of the layers above this one.
    set(above)
    if(i LESS last)
      math(EXPR first "${i} + 1")
      foreach(j RANGE ${first} ${last})
        list(GET layers ${j} upper)
        string(REPLACE "," ";" upper "${upper}")
        _km4706_layer_files(h headers ${upper})
        list(APPEND above ${h})
      endforeach()
    endif()
    string(REPLACE ";" "|" sources_text "${sources}")
    string(REPLACE ";" "|" above_text "${above}")
    set(file "${CMAKE_CURRENT_BINARY_DIR}/layer-${i}.txt")
    file(WRITE "${file}" "${targets_text}\n${sources_text}\n${above_text}\n")
    list(APPEND args "${file}")
  endforeach()
  string(REPLACE ";" "|" files_text "${args}")
  add_test(NAME layers_include_nothing_above
           COMMAND ${CMAKE_COMMAND} "-DLAYER_FILES=${files_text}" -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/layerscheck.cmake)
endfunction()
