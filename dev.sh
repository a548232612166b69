#!/usr/bin/env bash
# Tethrix developer commands, for a fresh Debian 12 machine.
#   ./dev.sh run [args]   install what the program needs, build the app tree, and tether the
#                         simulated camera (or a real one) through kvhost; args go to kvhost
#                         (--shots N, --out FOLDER, --sim-address A, --usb, --address A, --watch)
#   ./dev.sh test         install every build and test dependency, build with AddressSanitizer
#                         and UndefinedBehaviorSanitizer, and run all tests in parallel; run
#                         them again on the optimised build; then build the thread tests with
#                         ThreadSanitizer and run them
set -euo pipefail
caller=$(pwd)
cd "$(dirname "$0")"
root=$(pwd)
jobs=$(nproc)

runtime_pkgs=(cmake ninja-build g++ pkg-config ccache libplist-dev qt6-base-dev libusb-1.0-0-dev
              nlohmann-json3-dev libjpeg62-turbo-dev libsystemd-dev qt6-image-formats-plugins
              qt6-svg-dev fonts-dejavu-core)
test_pkgs=(googletest libgtest-dev libgmock-dev libbenchmark-dev clang-14 libclang-rt-14-dev mold
           python3 libimage-exiftool-perl libjpeg-turbo-progs libtiff-tools imagemagick libexiv2-dev umockdev libumockdev-dev iproute2
           dbus xvfb xauth libplist-utils trayer xdotool vde-switch vde-wirefilter)

install_pkgs() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

configure_and_build() {  # dir, then cmake options
    local dir=$1; shift
    cmake -S "$root" -B "$dir" -G Ninja "$@" && cmake --build "$dir" -j "$jobs"
}

stage_times=()
stage() {  # name, then the command: runs it and notes its wall time
    local name=$1 t0=$SECONDS
    shift
    "$@"
    stage_times+=("$(printf '%-28s %5d s' "$name" $((SECONDS - t0)))")
    echo "dev.sh: ${stage_times[-1]}"
}

case "${1:-}" in
run)
    shift
    install_pkgs "${runtime_pkgs[@]}"
    configure_and_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_BUILD_TESTS=OFF
    # From where it was called, so that --out and the default ./captures are the user's.
    cd "$caller"
    exec "$root/build/tools/host/kvhost" --app "$root/build/tethrix.app" "$@"
    ;;
test)
    install_pkgs "${runtime_pkgs[@]}" "${test_pkgs[@]}"
    export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
    # clang 14's runtime can take a malloc'd block for an old glibc's TLS header, and the leak
    # check's tracer then dies at exit ("Tracer caught signal 11") though nothing leaked.
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:intercept_tls_get_addr=0}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp}
    export QT_QPA_PLATFORM=offscreen
    # Most of the tests' time is spent waiting (on the simulator, on time-outs a case proves, on
    # the programs they start); KV_TEST_JOBS runs more of them at once than the cores. Not by
    # default: beyond the core count a few cases still miss their time-outs under the load.
    test_jobs=${KV_TEST_JOBS:-$jobs}
    # The shot and screen tests take two slots only where there are more slots than cores.
    heavy=1
    [ "$test_jobs" -gt "$jobs" ] && heavy=2
    t_all=$SECONDS
    # clang compiles the sanitized tree in about half gcc's time. Line tables are all the
    # sanitizers' reports need; full debug information made the tree's hundred test programs
    # take some 6 GB of disk (a CI machine ran out of room in the tests).
    stage "sanitized build" configure_and_build build-test -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON \
          -DKV_BUILD_BENCH=ON -DKV_HEAVY_TEST_PROCESSORS=$heavy -DCMAKE_C_COMPILER=clang-14 \
          -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1
    # The tests once more on the optimised build that `./dev.sh run` makes (gcc, -O2), where
    # the sanitizers' runtimes and clang's code hide what shows in a shipped build: a freed
    # address given out again at once, the operands of one expression run in another order.
    # Without its debug information (gcc's code is the same), which takes a third of the build;
    # without the thread tests, which the ThreadSanitizer build runs optimised.
    opt_build() {
        configure_and_build build-opt -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_SKIP_THREAD_TESTS=ON \
          -DKV_HEAVY_TEST_PROCESSORS=$heavy \
          "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
    }
    # The thread tests once more under ThreadSanitizer: a small build of just those tests and
    # what they link and load. Line tables are all its reports need, and take a quarter less to
    # build than full debug information.
    tsan_build() {
        configure_and_build build-tsan -DCMAKE_BUILD_TYPE=Debug -DKV_TSAN=ON \
              -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1
    }
    # Those two trees build, one after the other, beside the fuzz runs and the sanitized and
    # optimised tests, at idle priority: the tests mostly wait and leave the cores partly idle,
    # and a build of idle priority runs only on what they leave, so the tests keep the machine
    # they had. A build's output is shown when the stage that needs it comes.
    later=$(mktemp -d)
    later_builds() {
        chrt --idle -p 0 "$BASHPID" >/dev/null 2>&1 || renice -n 19 -p "$BASHPID" >/dev/null 2>&1 || true
        local name t0 rc
        for name in opt tsan; do
            t0=$SECONDS
            rc=0
            "${name}_build" > "$later/$name.log" 2>&1 || rc=$?
            echo $((SECONDS - t0)) > "$later/$name.secs"
            echo "$rc" > "$later/$name.rc"
            [ "$rc" -eq 0 ] || return 0
        done
    }
    await_build() {  # opt|tsan, then the stage's name: waits for that build, shows its output
        local name=$1 title=$2 t0=$SECONDS rc
        until [ -e "$later/$name.rc" ] || ! kill -0 "$later_pid" 2>/dev/null; do sleep 1; done
        cat "$later/$name.log" 2>/dev/null || true
        rc=$(cat "$later/$name.rc" 2>/dev/null || echo 1)
        stage_times+=("$(printf '%-28s %5d s   (beside the stages before it; then waited %d s)' "$title" \
                      "$(cat "$later/$name.secs" 2>/dev/null || echo 0)" $((SECONDS - t0)))")
        echo "dev.sh: ${stage_times[-1]}"
        [ "$rc" -eq 0 ]
    }
    # In a process group of its own, so that a failing stage ends it with the command.
    set -m
    later_builds &
    later_pid=$!
    set +m
    trap 'kill -- -"$later_pid" 2>/dev/null || true; rm -rf "$later"' EXIT
    trap 'exit 143' TERM
    trap 'exit 130' INT
    # The fuzz targets need clang's libFuzzer: a second, small build of just those targets,
    # with line tables only (a tenth less to build; a crash's report needs no more).
    fuzz() {
        cmake -S "$root" -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_FUZZ=ON \
              -DKV_BUILD_APP=OFF -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
              "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
        cmake --build build-fuzz -j "$jobs" --target fuzzers
        ctest --test-dir build-fuzz -j "$jobs" -L fuzz --output-on-failure --no-tests=ignore
    }
    stage "fuzz build and run" fuzz
    stage "sanitized tests" ctest --test-dir build-test -j "$test_jobs" --output-on-failure --timeout 300
    await_build opt "optimised build"
    stage "optimised tests" ctest --test-dir build-opt -j "$test_jobs" --output-on-failure --timeout 300
    await_build tsan "ThreadSanitizer build"
    # Run without address-space randomisation, which ThreadSanitizer's runtime cannot map
    # around on kernels that randomise more bits than it expects.
    norandom=()
    setarch "$(uname -m)" -R true 2>/dev/null && norandom=(setarch "$(uname -m)" -R)
    # The same runtime fault as the leak check's: a thread-local block that malloc put 16 bytes
    # past a page is read as an old glibc's TLS header, and the runtime dies mapping shadow for
    # the garbage size it finds ("failed to allocate 0x1ed3..."). The allocator's own hooks
    # already clear that block's shadow.
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:intercept_tls_get_addr=0:suppressions=$root/tests/tsan.supp} \
        stage "ThreadSanitizer tests" "${norandom[@]}" ctest --test-dir build-tsan -j "$test_jobs" \
              --output-on-failure --timeout 300
    echo "dev.sh: stage times on $jobs cores:"
    printf '  %s\n' "${stage_times[@]}" "$(printf '%-28s %5d s' "in all" $((SECONDS - t_all)))"
    ;;
*)
    echo "usage: $0 run [args] | test" >&2
    exit 2
    ;;
esac
