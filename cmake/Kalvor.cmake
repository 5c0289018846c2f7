# Helpers that keep each folder's build description to one line.

# kalvor_add_library(TARGET DIR [RECURSE] LINKS libs...)
# Compiles every source below DIR into one static library; includes are written
# from the repository root (#include "framework/core/Log.h").
function(kalvor_add_library target dir)
    cmake_parse_arguments(ARG "RECURSE" "" "LINKS" ${ARGN})
    set(patterns "${CMAKE_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_SOURCE_DIR}/${dir}/*.h"
                 "${CMAKE_SOURCE_DIR}/${dir}/*.qrc")
    if(ARG_RECURSE)
        file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${patterns})
    else()
        file(GLOB sources CONFIGURE_DEPENDS ${patterns})
    endif()
    set(compiled ${sources})
    list(FILTER compiled INCLUDE REGEX "\\.(cpp|qrc)$")
    if(NOT compiled)
        return()
    endif()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/generated")
    set(links)
    foreach(lib IN LISTS ARG_LINKS)
        if(lib MATCHES "^kalvor_" AND NOT TARGET ${lib})
            continue()
        endif()
        list(APPEND links ${lib})
    endforeach()
    target_link_libraries(${target} PUBLIC ${links})
    if(target STREQUAL "kalvor_resources")
        # Resource registration lives in static initialisers the linker would drop.
        set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    endif()
endfunction()

# kalvor_add_tests(LINKS libs... [SUPPORT files...])
# Every tst_*.cpp in the calling folder becomes one Qt Test executable and one
# ctest test. Files named tst_gl_*.cpp need OpenGL: they are labelled "gl" and
# run on the xcb platform, each on a virtual X server of its own; all others
# run on the offscreen platform.
function(kalvor_add_tests)
    cmake_parse_arguments(ARG "" "" "LINKS;SUPPORT" ${ARGN})
    foreach(lib IN LISTS ARG_LINKS)
        if(lib MATCHES "^kalvor_" AND NOT TARGET ${lib})
            return()
        endif()
    endforeach()
    file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp")
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}")
    string(REPLACE "/" "_" prefix "${rel}")
    foreach(src IN LISTS tests)
        get_filename_component(name ${src} NAME_WE)
        set(exe "${prefix}_${name}")
        add_executable(${exe} ${src} ${ARG_SUPPORT})
        target_link_libraries(${exe} PRIVATE ${ARG_LINKS} kalvor_testsupport Qt6::Test)
        if(name MATCHES "^tst_gl_")
            # A virtual X server per test: windows of tests running side by
            # side would otherwise share one pointer, focus and screen.
            add_test(NAME ${exe} COMMAND "${CMAKE_SOURCE_DIR}/cmake/with-own-display.sh" $<TARGET_FILE:${exe}>)
        else()
            add_test(NAME ${exe} COMMAND ${exe})
        endif()
        # Tests run side by side: spinning OpenMP workers, and the software
        # OpenGL renderer's one thread per core, would starve each other.
        if(name MATCHES "^tst_gl_")
            set_tests_properties(${exe} PROPERTIES LABELS "gl;${prefix}"
                ENVIRONMENT "QT_QPA_PLATFORM=xcb;OMP_WAIT_POLICY=passive;LP_NUM_THREADS=2")
        else()
            set_tests_properties(${exe} PROPERTIES LABELS "${prefix}"
                ENVIRONMENT "QT_QPA_PLATFORM=offscreen;OMP_WAIT_POLICY=passive")
        endif()
        # Under the sanitizers a whole window, with software OpenGL, takes two
        # to four minutes alone, and several times that beside another build;
        # the engine's tables of rendered charts take four to five. Qt Test's
        # own limit per test function (five minutes) then gets the same room.
        if(KALVOR_SANITIZE)
            set_tests_properties(${exe} PROPERTIES TIMEOUT 1200)
            set_property(TEST ${exe} APPEND PROPERTY ENVIRONMENT "QTEST_FUNCTION_TIMEOUT=1200000")
        elseif(name MATCHES "^tst_gl_")
            # A window test that takes 45 s alone took over 300 s beside
            # three other builds on the same cores.
            set_tests_properties(${exe} PROPERTIES TIMEOUT 900)
            set_property(TEST ${exe} APPEND PROPERTY ENVIRONMENT "QTEST_FUNCTION_TIMEOUT=900000")
        else()
            set_tests_properties(${exe} PROPERTIES TIMEOUT 300)
        endif()
    endforeach()
endfunction()

# kalvor_add_bench(NAME [GBENCH] LINKS libs...)
# One benchmark executable from NAME.cpp in the calling folder; GBENCH links
# Google Benchmark. A benchmark whose libraries are not built yet adds nothing.
function(kalvor_add_bench name)
    cmake_parse_arguments(ARG "GBENCH" "" "LINKS" ${ARGN})
    foreach(lib IN LISTS ARG_LINKS)
        if(lib MATCHES "^kalvor_" AND NOT TARGET ${lib})
            return()
        endif()
    endforeach()
    add_executable(${name} ${name}.cpp)
    target_link_libraries(${name} PRIVATE ${ARG_LINKS})
    if(ARG_GBENCH)
        target_link_libraries(${name} PRIVATE benchmark::benchmark)
    endif()
endfunction()
