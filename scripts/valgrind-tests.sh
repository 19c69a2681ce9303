#!/usr/bin/env bash
# Runs every test program of the default build under valgrind's memcheck: any memory error or
# leak fails. Children (cfxhost in its end-to-end tests) are checked too. The million-row stack
# test is left out: under valgrind it takes many minutes and covers no other code. The allocation
# test replaces operator new itself, so valgrind is told not to intercept the program's own.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

memcheck=(valgrind --tool=memcheck --quiet --error-exitcode=99 --leak-check=full
          --show-leak-kinds=definite,indirect,possible
          --errors-for-leak-kinds=definite,indirect,possible --trace-children=yes
          --soname-synonyms=somalloc=nouserintercepts)

run() {
  echo "== valgrind: $*"
  "${memcheck[@]}" "$@" --gtest_brief=1
}

run "$build/tests/tindral_unit_tests"
run "$build/tests/tindral_memory_tests"
run "$build/tests/bench_yardstick_tests"
run "$build/tests/cfxhost_thread_tests"
run "$build/tests/tindral_library_tests" \
  --gtest_filter=-LoadedLibrary.OrderedAndReversedRowsSortOnASmallStack
# Left out of cfxhost's: the runs under resource limits, which valgrind's own needs would break,
# the runs that end by a signal, which valgrind reports on standard error, the run with
# standard error closed, which valgrind's launcher needs, the runs that end the process without
# tearing anything down by design (a library left running threads, a forked child), whose
# memory valgrind would report as lost, and the run as another user, for whom valgrind's
# launcher cannot start.
left_out=(
  'CfxhostUnderLimits.*'
  'CfxhostMisbehavingTag.ACrash*'
  'CfxhostOutput.Sigpipe*'
  'CfxhostSignals.*'
  'CfxhostMisbehavingTag.TheLibrarysWholeLifeIsWatched'
  'CfxhostMisbehavingTag.WithStandardErrorClosed*'
  'CfxhostProcessState.AThreadLeftRunningKeepsTheLibraryLoaded'
  'CfxhostProcessState.TheOutputNeverTakesAStandardDescriptor'
  'CfxhostProcessState.AForkedChildThatReturnsWritesNothing'
  'CfxhostOutputRights.EveryWayOfWritingAFileSyncsIt'
  'CfxhostProcessState.ATagThreadCrashingWhileTheOutputIsWrittenLeavesNoTrace'
  'CfxhostProcessState.EveryCrashSignalIsNamed'
  'CfxhostProcessState.SignalsEndTheWriteWhateverTheTagLeftThem'
  'CrashWatchDeathTest.*'
  # valgrind runs one thread at a time, so the tag's four workers never call at once there.
  'CfxhostMisbehavingTag.ServerCallsFromTwoThreadsAtOnceEndTheRun'
)
run "$build/tests/cfxhost_tests" --gtest_filter=-"$(IFS=:; echo "${left_out[*]}")"
