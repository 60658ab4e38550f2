# Checks that objects compiled for a wider instruction set (the engine's AVX2 kernels) can be
# entered only through their entry points. Run as a script:
#   cmake -DNM=<nm> -DOBJECTS=<a.o|b.o> -DENTRY_POINTS=<ns::f|ns::g> [-DREMOVE_ON_FAILURE=<file>]
#         -P CheckIsolatedObjects.cmake
#
# Fails on any symbol of those objects that another object could bind to, other than an entry
# point (functions are compared by qualified name, without their parameters): a global or weak
# definition (an inline function or template instance emitted out of line, which the linker may
# pick for callers compiled for any processor), and on static initialisation, which would run
# the objects' code when the module loads. REMOVE_ON_FAILURE names a file to delete on failure
# (the library), so that the next build makes it, and checks it, again.

cmake_minimum_required(VERSION 3.22)

foreach(variable NM OBJECTS ENTRY_POINTS)
    if(NOT DEFINED ${variable} OR "${${variable}}" STREQUAL "")
        message(FATAL_ERROR "CheckIsolatedObjects.cmake needs -D${variable}=...")
    endif()
endforeach()

string(REPLACE "|" ";" objects "${OBJECTS}")
string(REPLACE "|" ";" entryPoints "${ENTRY_POINTS}")
set(problems "")

foreach(object IN LISTS objects)
    execute_process(COMMAND ${NM} --demangle --defined-only ${object}
                    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)

    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${NM} failed on ${object}: ${errors}")
    endif()

    string(REPLACE ";" "\\;" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(entryPointsFound 0)

    foreach(line IN LISTS lines)
        # "<address> <type letter> <name>"; upper-case letters and u (unique global) are visible
        # to the linker outside the object, lower-case ones are local, N marks debugging data.
        if(NOT line MATCHES "^[0-9A-Fa-f]* *([A-Za-z]) (.+)$")
            continue()
        endif()

        set(type "${CMAKE_MATCH_1}")
        set(name "${CMAKE_MATCH_2}")
        string(REGEX REPLACE "\\(.*$" "" qualifiedName "${name}")

        if(name MATCHES "^_GLOBAL__sub_I|^\\.ctors|^\\.init_array")
            list(APPEND problems "${object}: static initialisation (${name})")
        elseif(type MATCHES "^[A-MO-Zu]$")
            if(qualifiedName IN_LIST entryPoints AND type MATCHES "^[TR]$")
                math(EXPR entryPointsFound "${entryPointsFound} + 1")
            else()
                list(APPEND problems "${object}: ${type} ${name}")
            endif()
        endif()
    endforeach()

    if(entryPointsFound EQUAL 0)
        list(APPEND problems "${object}: defines none of the entry points (is the list of them or of the objects stale?)")
    endif()
endforeach()

if(problems)
    if(DEFINED REMOVE_ON_FAILURE AND NOT REMOVE_ON_FAILURE STREQUAL "")
        file(REMOVE "${REMOVE_ON_FAILURE}")
    endif()

    list(JOIN problems "\n  " report)
    message(FATAL_ERROR "Objects built for a wider instruction set export more than their entry points:\n  ${report}\n"
                        "Keep every function and type of those files but the entry points in an anonymous namespace, and call no inline function or "
                        "template of another file with arguments of external types only.")
endif()
