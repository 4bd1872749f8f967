#pragma once

// The one time limit of every CTest test, in seconds. CMakeLists.txt reads it from this
// line and gives it to every test as its TIMEOUT; the tests' hang catchers stop a hung
// case under it (HangWatch.h).
#define QUARRION_TEST_TIMEOUT_SECONDS 600
