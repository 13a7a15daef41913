# Which library may depend on which (docs/architecture.md explains the table). Configuring fails
# when a library links, or a source file includes a header of, a library its row does not allow.
# A new library adds its row here (and to docs/architecture.md) before it can be built.

# <target> <folder> <libraries it may use>
set(QUARN_LAYERS
    "quarn_platform|platform|"
    "quarn_base|common/base|quarn_platform"
    "quarn_db|common/db|quarn_base quarn_platform"
    "quarn_bookmarks|common/bookmarks|quarn_base quarn_platform"
    "quarn_proptree|common/proptree|quarn_base quarn_platform"
    "quarn_ui|ui|quarn_base quarn_platform"
    "quarn_render_protocol|renderservice/protocol|quarn_platform"
    "quarn_render_client|renderservice/client|quarn_render_protocol quarn_platform"
    "quarn_renderservice|renderservice|quarn_render_protocol quarn_base quarn_platform"
    "quarn_search|search|quarn_db quarn_base quarn_platform"
    "quarn_core|core|quarn_search quarn_db quarn_base quarn_platform"
    "quarn_skin|skin|quarn_ui quarn_proptree quarn_base quarn_platform"
    "quarn_views|views|quarn_skin quarn_ui quarn_capture quarn_core quarn_proptree quarn_render_client quarn_render_protocol quarn_search quarn_db quarn_base quarn_platform"
    "quarn_browsers|exchange/browsers|quarn_base quarn_platform"
    "quarn_capture|exchange/capture|quarn_core quarn_render_client quarn_render_protocol quarn_search quarn_db quarn_base quarn_platform"
    "quarn_browsersync|exchange/browsersync|quarn_capture quarn_core quarn_bookmarks quarn_search quarn_db quarn_base quarn_platform"
    "quarn_online|exchange/online|quarn_core quarn_proptree quarn_search quarn_db quarn_base quarn_platform"
    "quarn_installer|installer|quarn_browsers quarn_core quarn_render_protocol quarn_search quarn_db quarn_base quarn_platform"
    "quarn_addin|addin|quarn_render_client quarn_render_protocol quarn_base quarn_platform"
    "quarn_converter|converter|quarn_capture quarn_online quarn_bookmarks quarn_core quarn_proptree quarn_render_client quarn_render_protocol quarn_search quarn_db quarn_base quarn_platform"
    "quarn_converterforms|converter/forms|quarn_converter quarn_skin quarn_ui quarn_capture quarn_online quarn_bookmarks quarn_core quarn_proptree quarn_render_client quarn_render_protocol quarn_search quarn_db quarn_base quarn_platform"
    "quarn_exchangeforms|exchange/forms|quarn_skin quarn_ui quarn_browsersync quarn_online quarn_browsers quarn_capture quarn_core quarn_bookmarks quarn_proptree quarn_search quarn_db quarn_base quarn_platform"
    "quarn_app|app|quarn_exchangeforms quarn_browsers quarn_views quarn_browsersync quarn_online quarn_capture quarn_render_client quarn_render_protocol quarn_core quarn_search quarn_skin quarn_ui quarn_proptree quarn_bookmarks quarn_db quarn_base quarn_platform"
)
# Headers without code that a library may include although it does not link their library.
set(QUARN_HEADER_ONLY_INCLUDES "ui/colors.h")

function(quarn_check_architecture)
    set(known "")
    foreach(row ${QUARN_LAYERS})
        string(REPLACE "|" ";" fields "${row}")
        list(GET fields 0 target)
        list(GET fields 1 folder)
        list(LENGTH fields n)
        set(allowed "")
        if(n GREATER 2)
            list(GET fields 2 allowed)
            separate_arguments(allowed UNIX_COMMAND "${allowed}")
        endif()
        set(allowed_${target} ${allowed})
        set(folder_${target} ${folder})
        list(APPEND known ${target})
    endforeach()

    set(errors "")
    # Every library of ours has a row, and links only what its row allows.
    get_property(targets DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY QUARN_LIBRARIES)
    foreach(target ${targets})
        if(NOT target IN_LIST known)
            string(APPEND errors "  ${target} has no row in cmake/Architecture.cmake\n")
            continue()
        endif()
        get_target_property(libs ${target} LINK_LIBRARIES)
        foreach(lib ${libs})
            if(lib MATCHES "^quarn_" AND NOT lib IN_LIST allowed_${target})
                string(APPEND errors "  ${target} links ${lib}\n")
            endif()
        endforeach()
    endforeach()

    # Every source file includes headers only of its own library and the libraries it may use.
    # Longer folders first, so that renderservice/client is not taken for renderservice.
    set(by_folder "")
    foreach(target ${known})
        string(LENGTH "${folder_${target}}" len)
        math(EXPR key "1000 - ${len}")
        list(APPEND by_folder "${key}|${folder_${target}}|${target}")
    endforeach()
    list(SORT by_folder)
    foreach(target ${known})
        set(dir ${PROJECT_SOURCE_DIR}/${folder_${target}})
        file(GLOB files ${dir}/*.cpp ${dir}/*.h)
        foreach(file ${files})
            file(STRINGS ${file} includes REGEX "^#include \"[a-z_/]+\\.h\"")
            foreach(line ${includes})
                string(REGEX REPLACE "^#include \"([a-z_/]+\\.h)\".*" "\\1" header "${line}")
                if(header IN_LIST QUARN_HEADER_ONLY_INCLUDES)
                    continue()
                endif()
                set(owner "")
                foreach(entry ${by_folder})
                    string(REPLACE "|" ";" f "${entry}")
                    list(GET f 1 folder)
                    list(GET f 2 candidate)
                    string(FIND "${header}" "${folder}/" pos)
                    if(pos EQUAL 0)
                        string(REPLACE "${folder}/" "" rest "${header}")
                        if(NOT rest MATCHES "/")
                            set(owner ${candidate})
                            break()
                        endif()
                    endif()
                endforeach()
                if(owner AND NOT owner STREQUAL target AND NOT owner IN_LIST allowed_${target})
                    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${file})
                    string(APPEND errors "  ${rel} includes ${header} (${owner})\n")
                endif()
            endforeach()
        endforeach()
    endforeach()

    if(errors)
        message(FATAL_ERROR "Library dependencies outside docs/architecture.md:\n${errors}")
    endif()
endfunction()
