// Tests that stand alone: the program keeps its state in module-wide variables that start fresh
// only when a process loads, so every test, and every fresh start within one, runs in a process
// of its own forked from one that has run none.
#pragma once

#include <functional>
#include <source_location>

// Runs body in a child process forked from this one: body starts from this process's state and
// leaves it as it was. The child's assertions count in the current test with their own file,
// line and message; a crash, an exit before body ends, a sanitizer's leak report or a run past
// the time limit fails the test with a line that says which. Returns whether the child passed.
bool InChild(const std::function<void()>& body,
             std::source_location where = std::source_location::current());

// The tests' main: runs each selected test in a child process forked before any test ran,
// prints what the child reported in GoogleTest's format, and returns 1 when any test failed.
// Listing (--gtest_list_tests) and help run in this process. ZOVA_TEST_TIME_LIMIT sets a child's
// time limit in seconds.
int RunEachTestAlone(int argc, char** argv);
