#!/usr/bin/env bash
# Builds the fuzz targets with clang, ASan and UBSan, and runs each in turn, one process each.
#   fuzz/run.sh [SECONDS per target, default 600] [target...]
# Needs clang and libclang-rt-14-dev. The build folder is $FUZZ_BUILD_DIR (default
# build/fuzz). A crash or leak stops a run and leaves a crash-* or leak-* file in its
# artifacts/ folder; each run's log is <target>.log there.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-600}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(feed_parser_fuzz feed_date_fuzz opml_fuzz profile_fuzz html_sanitize_fuzz
    bookmark_html_fuzz shortcut_file_fuzz discovery_fuzz version_check_fuzz greader_answers_fuzz
    ttrss_answers_fuzz nextcloud_answers_fuzz)
fi
build=${FUZZ_BUILD_DIR:-build/fuzz}
case $build in /*) ;; *) build=$root/$build ;; esac

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j2 --target "${targets[@]}"
mkdir -p "$build/artifacts"
for target in "${targets[@]}"; do
  corpus_name=${target%_fuzz}
  work=$build/corpus/$corpus_name
  mkdir -p "$work"
  echo "== $target for ${seconds}s"
  status=0
  (cd "$build/artifacts" &&
    "$build/$target" -jobs=1 -workers=1 -max_total_time="$seconds" -max_len=65536 \
      -timeout=30 -rss_limit_mb=2048 -artifact_prefix="$build/artifacts/" \
      "$work" "$root/fuzz/corpus/$corpus_name" >/dev/null 2>&1) || status=$?
  mv -f "$build/artifacts/fuzz-0.log" "$build/artifacts/$target.log" 2>/dev/null || true
  tail -n 15 "$build/artifacts/$target.log"
  echo "== $target exit status $status"
done
