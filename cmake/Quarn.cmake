# Shared build helpers.

if(QUARN_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(QUARN_UNITY_BUILD)
    # In a combined unit every source file counts as an included one, and GCC then warns of each
    # test fixture in an anonymous namespace.
    add_compile_options(-Wno-subobject-linkage)
endif()

# LLVM's linker links the sanitized programs about two and a half times faster than the system's
# default one; linking is a good part of a cold build on a small machine.
find_program(QUARN_LLD ld.lld)
if(QUARN_LLD)
    add_link_options(-fuse-ld=lld)
endif()

# Headers every target precompiles (Qt core headers are the bulk of compile time).
set(QUARN_PCH_HEADERS <QString> <QByteArray> <QList> <QHash> <QMap> <QDateTime> <QFile> <QDir>
    <QMutex> <QObject> <memory> <vector> <string> <functional>)

# One precompiled header serves every library, and one every test program (a header is compiled
# once per build, not once per target). The holders are compiled like their users: a static
# library for the libraries, a program for the tests.
set(QUARN_PCH_STUB ${CMAKE_BINARY_DIR}/quarn_pch_stub.cpp)
file(WRITE ${QUARN_PCH_STUB} "int quarn_pch_stub() { return 0; }\n")
add_library(quarn_pch STATIC ${QUARN_PCH_STUB})
target_link_libraries(quarn_pch PRIVATE Qt6::Core)
target_precompile_headers(quarn_pch PRIVATE ${QUARN_PCH_HEADERS})

# quarn_automoc(<target> <sources>): turns the meta-object compiler on for a target whose sources
# declare Qt meta-objects (Q_OBJECT, Q_GADGET, Q_NAMESPACE). A file that gains such a declaration
# later needs a new configure run (cmake <build dir>).
function(quarn_automoc target)
    foreach(src ${ARGN})
        file(STRINGS ${src} hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
        if(hits)
            set_target_properties(${target} PROPERTIES AUTOMOC ON)
            return()
        endif()
    endforeach()
endfunction()

# quarn_library(<name> [SOURCES_DIR dir] LIBS ...): a static library from every .cpp/.h in the
# current folder (and the given sub-folders), with the project root on the include path.
function(quarn_library name)
    cmake_parse_arguments(Q "" "" "LIBS;DIRS" ${ARGN})
    set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    foreach(d ${Q_DIRS})
        list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.h)
    endforeach()
    file(GLOB srcs CONFIGURE_DEPENDS ${globs})
    add_library(${name} STATIC ${srcs})
    quarn_automoc(${name} ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${Q_LIBS})
    target_precompile_headers(${name} REUSE_FROM quarn_pch)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ${QUARN_UNITY_BUILD})
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY QUARN_LIBRARIES ${name})
endfunction()

# quarn_test(<name> [GUI] LIBS ...): one GoogleTest program from every .cpp and .h in the current
# folder (the *_test.cpp files and the helpers beside them). GUI gives it a QApplication (offscreen)
# instead of a QCoreApplication. Each test carries its program's name as a label
# (ctest -L e2e_tests).
function(quarn_test name)
    cmake_parse_arguments(Q "GUI" "" "LIBS;SOURCES" ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_executable(${name} ${srcs} ${Q_SOURCES})
    quarn_automoc(${name} ${srcs} ${Q_SOURCES})
    if(Q_GUI)
        set(main quarn_testmain_gui)
    else()
        set(main quarn_testmain)
    endif()
    target_link_libraries(${name} PRIVATE ${Q_LIBS} quarn_testsupport ${main} GTest::gtest GTest::gmock)
    target_precompile_headers(${name} REUSE_FROM quarn_testpch)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ${QUARN_UNITY_BUILD})
    # Every test runs in a process of its own: a position-independent test program relocates
    # about 800,000 addresses at each start (a third of a second of a sanitized start, over a
    # thousand starts a run). A test program needs no address randomisation of its own.
    target_link_options(${name} PRIVATE -no-pie)
    # The sanitizer options come from scripts/test.sh's environment.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS ${name} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
