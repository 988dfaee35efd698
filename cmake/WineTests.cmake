# varnock_wine_tests(TEST...): the tests run under Wine (cmake/wine-run.sh, the
# cross-compiling emulator) and share the fixture "wine": one wineserver and, when
# DISPLAY is unset, one Xvfb for the whole run, started before the first of them and
# ended after the last. Outside a Windows build under Wine it does nothing.
function(varnock_wine_tests)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    return()
  endif()
  get_property(defined GLOBAL PROPERTY VARNOCK_WINE_FIXTURE)
  if(NOT defined)
    add_test(NAME wine_start COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --start)
    add_test(NAME wine_stop COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --stop)
    set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 120)
    set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)
    set_property(GLOBAL PROPERTY VARNOCK_WINE_FIXTURE ON)
  endif()
  set_tests_properties(${ARGN} PROPERTIES FIXTURES_REQUIRED wine)
endfunction()
