# Shared build helpers.

# zv_glob_library(<name> [OBJECT] DIRS <dir>... [EXCLUDE <regex>...] [DEPS <target>...])
# A library (static, or shared with ZV_SHARED_PARTS; or object) made of every source below
# the given folders, so that new files join their module without editing build files.
function(zv_glob_library name)
  cmake_parse_arguments(Z "OBJECT" "" "DIRS;EXCLUDE;DEPS;FILES" ${ARGN})
  set(srcs ${Z_FILES})
  foreach(d ${Z_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${d}/*.cpp ${d}/*.c ${d}/*.h ${d}/*.hpp ${d}/*.ui ${d}/*.qrc)
    list(APPEND srcs ${found})
  endforeach()
  foreach(rx ${Z_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${rx}")
  endforeach()
  set(has_code FALSE)
  foreach(s ${srcs})
    if(s MATCHES "\\.(cpp|c)$")
      set(has_code TRUE)
    endif()
  endforeach()
  if(has_code)
    if(Z_OBJECT)
      add_library(${name} OBJECT ${srcs})
    else()
      add_library(${name} ${ZV_PART_KIND} ${srcs})
    endif()
    target_link_libraries(${name} PUBLIC zv_deps ${Z_DEPS})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_BINARY_DIR})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE zv_deps ${Z_DEPS})
  endif()
endfunction()

# zv_add_test(<name> SOURCES <src>... [LIBS <target>...] TIMEOUT <s> [LABELS <l>...] [NETNS] [SERIAL]
#             [TIMING] [WATCHED] [THREADS] [ARGS <a>...])
# zv_add_test(<name> PROGRAM <target> TIMEOUT <s> ... [ARGS <a>...]): a program the build makes
# anyway (a tool run as a test) in place of a test executable of its own.
# Every test runs with a private HOME and XDG_CONFIG_HOME, offscreen Qt and, in the sanitized
# build, Qt's kept screens known to the leak checker (tests/support/LeakRoots.cpp). The labels
# choose the tiers of scripts/test:
# - "timing" (TIMING): the test measures time itself (a reply window, a timer's period, how
#   soon something happens), so it holds several of ctest's slots (the load of many tests
#   beside it would stretch what it measures); only such a test, or a WATCHED one, is run
#   again, twice at most, when every check that failed measured time (ZV_TIMING_VERIFY,
#   tests/support/TimingCheck.h), and every rerun is reported (cmake/run-test.sh, scripts/test).
#   WATCHED: the test's rigs watch the GUI thread (tests/support/GuiWatch.h), whose failures
#   of what load explains are such checks (the thread's own time fails at once); it holds no
#   more slots, since the watch leaves out the thread's wait for other processes.
#   SERIAL alone holds the slots without the label: the test keeps real-time work going (a
#   stream, audio it judges) and tags no check of a time of its own; it is run again only when
#   it is WATCHED too, after failures of the watch alone. See below for how many slots, here
#   and in the ThreadSanitizer build.
# - "netns" (NETNS): the test runs in a network of its own beside the simulated transceiver.
# - "slow" (LABELS slow): left out of the everyday tier for its time: the test runs for several
#   seconds to a minute under the sanitizers, most of them rigs of the hub, the root or device
#   control that keep the plug-in's threads going. The label is given by hand, not by a
#   measured bound: the tier keeps a few tests as long (the failsafe's, the options' settings).
#   The everyday tier (scripts/test --quick) leaves out these three.
# - "threads" (THREADS, and every NETNS test): the test starts a thread or a socket, so the
#   ThreadSanitizer pass of CI (scripts/test --tsan-pass) runs it.
function(zv_add_test name)
  cmake_parse_arguments(T "NETNS;NO_QTEST;SERIAL;TIMING;THREADS;WATCHED" "TIMEOUT;PROGRAM" "SOURCES;LIBS;LABELS;ARGS" ${ARGN})
  if(NOT T_TIMEOUT)
    message(FATAL_ERROR "zv_add_test(${name}): TIMEOUT is required")
  endif()
  if(T_PROGRAM)
    set(program ${T_PROGRAM})
    if(T_NETNS)
      add_dependencies(${program} zv_netns_run)
    endif()
  else()
    set(program ${name})
    add_executable(${name} ${T_SOURCES})
    if(T_NETNS)
      # The test talks to the simulator through its control-channel client.
      add_dependencies(${name} zv_netns_run)
      list(APPEND T_LIBS zv_sim)
    endif()
    target_link_libraries(${name} PRIVATE zv_deps Qt5::Test zv_testsupport ${T_LIBS})
    if(TARGET zv_tsan_hooks)
      target_link_libraries(${name} PRIVATE zv_tsan_hooks)
    endif()
    if(TARGET zv_leak_roots)
      target_link_libraries(${name} PRIVATE zv_leak_roots)
    endif()
    if(TARGET zv_test_pch)
      target_precompile_headers(${name} REUSE_FROM zv_test_pch)
      # Loading the header costs a few processor-seconds, which the test's file repays and
      # moc's file (empty, or a header's few moc outputs) does not.
      set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endif()
  if(T_TIMING)
    list(APPEND T_LABELS timing)
    set(T_SERIAL TRUE)
  endif()
  if(T_THREADS OR T_NETNS)
    list(APPEND T_LABELS threads)
  endif()
  # Only a test labelled "timing", or one whose rigs watch the GUI thread (WATCHED: the watch
  # measures the thread's stalls and calls, tests/support/GuiWatch.h), is run again after a
  # failure of its time checks alone, and the runner says so. A watched test holds no more
  # slots than before: the watch leaves the thread's wait for other processes out.
  set(cmd ${CMAKE_SOURCE_DIR}/cmake/run-test.sh --name ${name})
  if("timing" IN_LIST T_LABELS OR T_WATCHED)
    list(APPEND cmd --timing-retries 2)
  endif()
  list(APPEND cmd --)
  if(T_NETNS)
    # A network of its own with the simulated transceiver beside it (platform/sim).
    list(APPEND cmd $<TARGET_FILE:zv_netns_run>)
    list(APPEND T_LABELS netns)
  endif()
  add_test(NAME ${name} COMMAND ${cmd} $<TARGET_FILE:${program}> ${T_ARGS})
  set(env "ZV_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZV_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(ZV_TSAN)
    # Qt's own event dispatcher instead of GLib's: ThreadSanitizer then names the Qt
    # function behind each wake-up of an event loop (see tests/tsan.supp).
    list(APPEND env "QT_NO_GLIB=1")
  endif()
  if(ZV_TSAN)
    # ThreadSanitizer runs the same code several times slower than the sanitizers that
    # TIMEOUT was sized for; the time limit is a guard against a hang, not a bound on speed.
    # Qt Test's own limit on one test function (300 s when not told) grows alike.
    set(tsan_factor 8)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${tsan_factor}")
    math(EXPR function_ms "300000 * ${tsan_factor}")
    list(APPEND env "QTEST_FUNCTION_TIMEOUT=${function_ms}")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
  if(T_NETNS)
    # The runner answers 77 where the kernel gives no user namespaces.
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
  if(ZV_TSAN)
    # ctest starts the costliest tests first; until a run has measured them (a fresh clone),
    # the time limit stands for the cost, so that the long tests do not start last and leave
    # the pass waiting on them alone.
    set_tests_properties(${name} PROPERTIES COST ${T_TIMEOUT})
  endif()
  if(T_SERIAL AND ZV_TSAN)
    # Under ThreadSanitizer the checks that need real-time speed are skipped and the time
    # bounds widened (tests/support/TimeFactor.h): such a test runs beside others, holding
    # two of ctest's slots so that the machine is not crowded past what the widening covers.
    set_tests_properties(${name} PROPERTIES PROCESSORS 2)
  elseif(T_SERIAL)
    # Each holds half of an 8-core machine's slots: at most two run at once, or one beside a
    # few single tests. They hold beside twice the cores in busy loops (scripts/test
    # --loaded), and alone one at a time they left most of the cores idle for half the run.
    # Where ctest has fewer slots than that, it runs the test alone.
    set_tests_properties(${name} PROPERTIES PROCESSORS 4)
  endif()
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# zv_add_vector_builds(<test> TIMEOUT <s> [LABELS <l>...] [ARGS <a>...]): the test program
# <test> once more for each build of the loops picked by processor (platform/vector/
# CpuDispatch.h), forced by ZV_VECTOR_BUILD: <test>_plain, <test>_avx2 and <test>_avx512, so
# that the output names the build; ARGS may name the test functions that run those loops.
# Each build runs on some users' machines, and a machine left alone runs only its widest. An
# entry whose build this processor cannot run reports itself skipped.
function(zv_add_vector_builds name)
  cmake_parse_arguments(T "" "TIMEOUT" "LABELS;ARGS" ${ARGN})
  foreach(build plain avx2 avx512)
    zv_add_test(${name}_${build} PROGRAM ${name} TIMEOUT ${T_TIMEOUT} LABELS ${T_LABELS} ARGS ${T_ARGS})
    set_property(TEST ${name}_${build} APPEND PROPERTY ENVIRONMENT "ZV_VECTOR_BUILD=${build}")
    set_property(TEST ${name}_${build} PROPERTY SKIP_REGULAR_EXPRESSION
      "ZV_VECTOR_BUILD=${build}: this processor cannot run that build")
  endforeach()
endfunction()
