#pragma once

// The one time limit of every CTest test, in seconds. CMakeLists.txt reads it from this
// line and gives it to every test as its TIMEOUT; the tests' hang catchers stop a hung
// case well under it (HangWatch.h). A test runs the cases of a few suites in one
// process, and on a loaded machine (CI's two cores busy with other work) its slowest
// groups take several times their quiet minute or two: the limit leaves them that.
#define QUARRION_TEST_TIMEOUT_SECONDS 1200
