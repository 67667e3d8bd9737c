# SPDX-License-Identifier: MIT
# Fails where a statement that awaits in a coroutine also builds a lambda that
# captures by copy, or a temporary in braces. g++ 12 (Debian 12's compiler)
# destroys such a temporary twice when the coroutine suspends in that
# statement: the closure's copied QString, the struct's shared_ptr or the
# awaiter's owner is released twice, which corrupts the heap long before any
# crash shows it. Checked under AddressSanitizer: a lambda capturing a QString
# passed to QtConcurrent::run, a std::function built from a closure, a struct
# argument written as Options{.name = text} and an awaiter written as
# Awaiter{sharedState}, each inside a co_await, all fail; the same values
# named in a statement of their own and then awaited do not.
#   auto work = QtConcurrent::run([folder] { ... });   // its own statement
#   const auto found = co_await work;
# A braced temporary whose type is asserted trivially destructible
# (static_assert(std::is_trivially_destructible_v<Name>)) owns nothing to
# release twice and passes; so does an empty {}.
# Run: cmake -DSOURCE_DIRS="<repository>/src;<repository>/tests" -P check_temporaries.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIRS)
  message(FATAL_ERROR "SOURCE_DIRS is not set")
endif()

set(files)
foreach(dir IN LISTS SOURCE_DIRS)
  file(GLOB_RECURSE found "${dir}/*.cpp" "${dir}/*.h")
  list(APPEND files ${found})
endforeach()

# The types asserted trivially destructible anywhere, by their last name.
set(plain_types)
foreach(file IN LISTS files)
  file(STRINGS "${file}" asserts REGEX "is_trivially_destructible_v<")
  foreach(line IN LISTS asserts)
    string(REGEX MATCHALL "is_trivially_destructible_v<[A-Za-z0-9_:]+>" names "${line}")
    foreach(name IN LISTS names)
      string(REGEX REPLACE ".*[<:]([A-Za-z0-9_]+)>$" "\\1" name "${name}")
      list(APPEND plain_types "${name}")
    endforeach()
  endforeach()
endforeach()

string(ASCII 1 sep)
set(faults "")
foreach(file IN LISTS files)
  file(READ "${file}" text)
  if(NOT text MATCHES "co_await")
    continue()
  endif()
  # Comments name co_await too; semicolons would split the text into a list.
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  string(REPLACE ";" "${sep}" text "${text}")
  set(rest "${text}")
  set(offset 0)
  while(TRUE)
    string(FIND "${rest}" "co_await" at)
    if(at EQUAL -1)
      break()
    endif()
    string(SUBSTRING "${rest}" 0 ${at} before)
    math(EXPR next "${at} + 8")
    string(SUBSTRING "${rest}" ${next} -1 rest)
    math(EXPR position "${offset} + ${at}")
    math(EXPR offset "${offset} + ${next}")
    if(before MATCHES "operator[ \t]*$")
      continue()
    endif()
    # The awaited expression: up to the statement's end, or the body of a
    # lambda inside it, whichever comes first (a lambda's own statements are
    # not awaited here).
    string(FIND "${rest}" "${sep}" end)
    string(SUBSTRING "${rest}" 0 ${end} statement)
    set(why "")
    string(REGEX MATCHALL "\\[[^][]*\\][ \t\n]*(\\(|\\{|mutable|->)" lambdas "${statement}")
    foreach(lambda IN LISTS lambdas)
      string(REGEX REPLACE "^\\[([^][]*)\\].*" "\\1" captures "${lambda}")
      string(REPLACE "," ";" captures "${captures}")
      foreach(capture IN LISTS captures)
        string(STRIP "${capture}" capture)
        if(NOT capture STREQUAL "" AND NOT capture MATCHES "^&" AND NOT capture STREQUAL "this")
          set(why "a lambda capturing ${capture} by copy")
        endif()
      endforeach()
    endforeach()
    string(REGEX MATCHALL "[A-Za-z0-9_]+[ \t]*\\{[^{}]*[^{} \t\n][^{}]*\\}" braced "${statement}")
    foreach(temporary IN LISTS braced)
      string(REGEX REPLACE "^([A-Za-z0-9_]+).*" "\\1" type "${temporary}")
      if(NOT type IN_LIST plain_types)
        set(why "the braced temporary ${type}{…}")
      endif()
    endforeach()
    if(statement MATCHES "[(,][ \t\n]*\\{[^{}]*[^{} \t\n][^{}]*\\}")
      set(why "a braced argument")
    endif()
    if(why)
      string(SUBSTRING "${text}" 0 ${position} head)
      string(REGEX MATCHALL "\n" lines "${head}")
      list(LENGTH lines line)
      math(EXPR line "${line} + 1")
      string(APPEND faults "\n  ${file}:${line}: co_await with ${why}")
    endif()
  endwhile()
endforeach()

if(faults)
  message(FATAL_ERROR "Temporaries that g++ 12 destroys twice across a co_await (name them in a statement of their own first):${faults}")
endif()
