# zv_library(NAME FOLDER [DEPS targets...] [PKG pkg-config modules...])
# One static library per folder, from the folder's own .cpp files.
# A folder with no sources yet becomes an interface library, so the
# dependency chain stays whole while the tree is being filled in.
function(zv_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PKG;LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(target zv_${name})
  if(srcs)
    add_library(${target} STATIC ${srcs})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} ${scope} ${ARG_DEPS} ${ARG_LIBS} Threads::Threads)
  foreach(pkg ${ARG_PKG})
    string(MAKE_C_IDENTIFIER "zvpkg_${pkg}" pkgvar)
    if(NOT TARGET PkgConfig::${pkgvar})
      pkg_check_modules(${pkgvar} REQUIRED IMPORTED_TARGET GLOBAL ${pkg})
    endif()
    target_link_libraries(${target} ${scope} PkgConfig::${pkgvar})
  endforeach()
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL PROPERTY ZV_LIB_${rel} ${target})
  set_property(GLOBAL APPEND PROPERTY ZV_ALL_LIBS ${target})
endfunction()

# zv_mirror(SRC BASE KIND) for a source under BASE (tests/ or fuzz/) that
# mirrors the tree: sets ZV_MIRROR_LIB (the library of the folder it
# mirrors), ZV_MIRROR_PREFIX (that folder with "_" for "/"), ZV_MIRROR_NAME
# (the file name without extension) and ZV_MIRROR_TARGET
# (KIND_PREFIX_NAME) in the caller's scope.
function(zv_mirror src base kind)
  get_filename_component(dir ${src} DIRECTORY)
  file(RELATIVE_PATH rel ${base} ${dir})
  get_property(lib GLOBAL PROPERTY ZV_LIB_${rel})
  if(NOT lib)
    message(FATAL_ERROR "${src}: no library for folder ${rel}")
  endif()
  get_filename_component(name ${src} NAME_WE)
  string(REPLACE "/" "_" prefix ${rel})
  set(ZV_MIRROR_LIB ${lib} PARENT_SCOPE)
  set(ZV_MIRROR_PREFIX ${prefix} PARENT_SCOPE)
  set(ZV_MIRROR_NAME ${name} PARENT_SCOPE)
  set(ZV_MIRROR_TARGET ${kind}_${prefix}_${name} PARENT_SCOPE)
endfunction()
