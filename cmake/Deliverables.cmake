# The three deliverables. Each links only its own components; every one of them must exist, so a
# missing component fails the configure instead of leaving a deliverable without it.

# convena: the meeting room kit.
add_library(convena SHARED ${CMAKE_SOURCE_DIR}/convena/src/convena_module.cc)
ov_target_defaults(convena)
ov_link_whole(convena convena_kit alog ovbase)
# --exclude-libs would also hide the C entry points the components export (`__ASSERT` lives in
# alog); instead the version script keeps every C++ name local except the factory's two.
target_link_options(convena PRIVATE ${OV_SHARED_NO_UNDEFINED}
  -Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/convena_exports.map)
set_property(TARGET convena APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/convena_exports.map)

# steadi: the high-availability component.
add_library(steadi SHARED ${CMAKE_SOURCE_DIR}/steadi/src/steadi_module.cc)
ov_target_defaults(steadi)
ov_link_whole(steadi steadi_services ov_base)
target_link_options(steadi PRIVATE ${OV_SHARED_NO_UNDEFINED}
  -Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/steadi_exports.map)
set_property(TARGET steadi APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/steadi_exports.map)

# vokinst: the installer.
add_executable(vokinst ${CMAKE_SOURCE_DIR}/setup/src/setup/vokinst_main.cc)
ov_target_defaults(vokinst)
target_link_libraries(vokinst PRIVATE setup_app ui setup_base)
# It carries the product's payload and its skin (setup/CMakeLists.txt) as resources "ZIP" 132
# and 133.
add_dependencies(vokinst setup_product_payload setup_skin)
ov_append_resources(vokinst ZIP:132=${SETUP_PRODUCT_PAYLOAD} ZIP:133=${SETUP_SKIN_ARCHIVE})
# A new payload or skin must reach the program even when its code did not change.
set_property(TARGET vokinst APPEND PROPERTY LINK_DEPENDS ${SETUP_PRODUCT_PAYLOAD}
  ${SETUP_SKIN_ARCHIVE})

# A name that is no target (a component whose folder is gone) is an error, not a plain -l flag.
set_target_properties(convena steadi vokinst PROPERTIES LINK_LIBRARIES_ONLY_TARGETS ON)
