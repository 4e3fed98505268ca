# convena: the meeting room kit (subsystems 1-7).
add_library(convena SHARED ${CMAKE_SOURCE_DIR}/convena/src/convena_module.cc)
ov_target_defaults(convena)
ov_link_whole(convena convena_kit alog ovbase)
target_link_options(convena PRIVATE -Wl,--no-undefined -Wl,--exclude-libs,ALL)

# steadi: the high-availability component (subsystems 8-9).
add_library(steadi SHARED ${CMAKE_SOURCE_DIR}/steadi/src/steadi_module.cc)
ov_target_defaults(steadi)
ov_link_whole(steadi steadi_services ov_base)
target_link_options(steadi PRIVATE -Wl,--no-undefined -Wl,--exclude-libs,ALL)

# vokinst: the installer (subsystems 10-11).
add_executable(vokinst ${CMAKE_SOURCE_DIR}/setup/src/setup/vokinst_main.cc)
ov_target_defaults(vokinst)
foreach(lib setup_app ui setup_base)
  if(TARGET ${lib})
    target_link_libraries(vokinst PRIVATE ${lib})
  endif()
endforeach()
