# The ThreadSanitizer build (preset tsan, `make tsan-test`): one program of the tests whose code
# shares data between threads, linked against only the modules they use so that the tree is not
# built a second time with clang.
set(vy_tsan_sources
    ${CMAKE_CURRENT_SOURCE_DIR}/TestMain.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/TestSupport.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Support/SndRecordingDevice.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Support/SndTestOutput.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Engine/Sound/SndThreadTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Engine/Sound/SndRecordingDeviceTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Engine/Sound/SndWavTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Platform/Audio/AudioMixTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Platform/Audio/AudioOutTest.cpp)
add_executable(Tsan.Sound ${vy_tsan_sources})
target_link_libraries(Tsan.Sound PRIVATE EngineSound PlatformAudio GTest::gtest GTest::gmock
                      Threads::Threads)
target_include_directories(Tsan.Sound PRIVATE ${CMAKE_SOURCE_DIR})
# The tests need their modules only: the program's registration list would pull in the tree.
target_compile_definitions(Tsan.Sound PRIVATE VY_TEST_WITHOUT_MODULES VY_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_test(NAME Tsan.Sound COMMAND Tsan.Sound)
set_tests_properties(Tsan.Sound PROPERTIES
                     ENVIRONMENT "VY_TEST_DATA=${CMAKE_SOURCE_DIR}/Tests/Data;SDL_AUDIODRIVER=dummy;TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1"
                     TIMEOUT 900)
