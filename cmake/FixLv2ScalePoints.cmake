# Corrects the named values of the choice parameters in the LV2 bundle's Turtle, after JUCE's
# juce_lv2_helper has written it:
#
#     cmake -DTTL=<bundle>/dsp.ttl -P FixLv2ScalePoints.cmake
#
# JUCE 7.0.5's LV2 wrapper writes every lv2:scalePoint rdf:value of a choice parameter as the
# normalised position (i / (count - 1)), while the same parameter's lv2:minimum and lv2:maximum, and
# the plug-in itself, take the plain index. A host that offers the names then sends 0.5 for the
# second of three choices, which the plug-in reads as the first. Here the i-th scale point gets
# minimum + i. A parameter whose scale points already all lie on integers within its range (a
# toggle, or every choice once JUCE writes plain values) is left as it is, so with such a JUCE this
# step changes nothing. Anything else that does not match the normalised pattern stops the build.

cmake_minimum_required(VERSION 3.22)

if(NOT EXISTS "${TTL}")
    message(FATAL_ERROR "FixLv2ScalePoints: no Turtle file at '${TTL}'")
endif()

# A decimal number times 10^9 as an integer: CMake's arithmetic knows only integers.
function(warblo_nano number out)
    if(NOT number MATCHES "^(-?)([0-9]+)(\\.([0-9]*))?$")
        message(FATAL_ERROR "FixLv2ScalePoints: '${number}' is not a plain decimal number")
    endif()
    set(fraction "${CMAKE_MATCH_4}000000000")
    string(SUBSTRING "${fraction}" 0 9 fraction)
    math(EXPR value "${CMAKE_MATCH_1}(${CMAKE_MATCH_2} * 1000000000 + ${fraction})")
    set(${out} ${value} PARENT_SCOPE)
endfunction()

# One parameter's statement: its scale points rewritten as plain values, unless they are already.
function(warblo_fix_parameter block out changed)
    string(REGEX MATCH "lv2:minimum (-?[0-9]+)(\\.0*)?[ \t\n;]" found "${block}")
    set(minimum "${CMAKE_MATCH_1}")
    string(REGEX MATCH "lv2:maximum (-?[0-9]+)(\\.0*)?[ \t\n;]" found "${block}")
    set(maximum "${CMAKE_MATCH_1}")
    if(minimum STREQUAL "" OR maximum STREQUAL "")
        message(FATAL_ERROR "FixLv2ScalePoints: scale points without an integer range in:\n${block}")
    endif()
    math(EXPR span "${maximum} - ${minimum}")

    set(plain TRUE)
    set(normalised TRUE)
    set(fixed "")
    set(rest "${block}")
    set(index 0)
    while(TRUE)
        string(FIND "${rest}" "rdf:value " at)
        if(at EQUAL -1)
            break()
        endif()
        math(EXPR at "${at} + 10")
        string(SUBSTRING "${rest}" 0 ${at} head)
        string(SUBSTRING "${rest}" ${at} -1 rest)
        string(REGEX MATCH "^[^ \t\n;]+" value "${rest}")
        string(LENGTH "${value}" length)
        string(SUBSTRING "${rest}" ${length} -1 rest)

        if(NOT value MATCHES "^-?[0-9]+$" OR value LESS minimum OR value GREATER maximum)
            set(plain FALSE)
        endif()
        # The normalised value of the i-th of span + 1 choices rounds to i when scaled by span.
        warblo_nano("${value}" nano)
        math(EXPR position "(${nano} * ${span} + 500000000) / 1000000000")
        if(nano LESS 0 OR NOT position EQUAL index)
            set(normalised FALSE)
        endif()
        math(EXPR plainValue "${minimum} + ${index}")
        string(APPEND fixed "${head}${plainValue}")
        math(EXPR index "${index} + 1")
    endwhile()
    string(APPEND fixed "${rest}")

    math(EXPR count "${span} + 1")
    if(plain)
        set(${out} "${block}" PARENT_SCOPE)
        set(${changed} FALSE PARENT_SCOPE)
    elseif(NOT normalised OR NOT index EQUAL count)
        message(FATAL_ERROR "FixLv2ScalePoints: scale points neither plain nor normalised in:\n${block}")
    else()
        set(${out} "${fixed}" PARENT_SCOPE)
        set(${changed} TRUE PARENT_SCOPE)
    endif()
endfunction()

# The Turtle is read as text, not as a CMake list: it holds semicolons and brackets. JUCE ends each
# parameter's statement with a blank line.
file(READ "${TTL}" text)
set(result "")
set(corrected 0)
while(NOT text STREQUAL "")
    string(FIND "${text}" "\n\n" end)
    if(end EQUAL -1)
        set(block "${text}")
        set(text "")
    else()
        math(EXPR end "${end} + 2")
        string(SUBSTRING "${text}" 0 ${end} block)
        string(SUBSTRING "${text}" ${end} -1 text)
    endif()
    if(block MATCHES "lv2:scalePoint")
        warblo_fix_parameter("${block}" block changed)
        if(changed)
            math(EXPR corrected "${corrected} + 1")
        endif()
    endif()
    string(APPEND result "${block}")
endwhile()

if(corrected GREATER 0)
    file(WRITE "${TTL}" "${result}")
    message(STATUS "LV2 scale points of ${corrected} choice parameter(s) rewritten as indices")
endif()
