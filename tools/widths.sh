# The Windows widths, for the scripts in tools/ to source: where each is built, with which
# toolchain file, and whether this machine can run it under Wine.
#   lumora_build_dir BUILD WIDTH     the width's build folder: BUILD/win or BUILD/win64
#   lumora_toolchain ROOT WIDTH      its toolchain file
#   lumora_why_not_runnable WIDTH    prints why this machine cannot run the width and
#                                    returns 0; returns 1, printing nothing, when it can
#   lumora_runnable_width            prints the width a session should use: the first of
#                                    LUMORA_WIDTHS (default "i686 x86_64") that runs here

lumora_build_dir() {
  case $2 in
    i686) echo "$1/win" ;;
    x86_64) echo "$1/win64" ;;
  esac
}

lumora_toolchain() {
  echo "$1/cmake/mingw-$2.cmake"
}

# Only a program actually started tells: a kernel with 32-bit emulation switched off still
# lists the packages and /proc/sys/abi, and then fails every i386 executable with "Exec
# format error". The Wine loader of the width is such a program.
lumora_why_not_runnable() {
  local loader
  case $1 in
    i686) loader=/usr/lib/wine/wine ;;
    x86_64) loader=/usr/lib/wine/wine64 ;;
    *) echo "no such width"; return 0 ;;
  esac
  if [ ! -x "$loader" ]; then
    echo "its Wine loader $loader is not installed"
    return 0
  fi
  local out rc=0
  out=$("$loader" --version 2>&1) || rc=$?
  [ $rc -eq 0 ] && return 1
  if [ $rc -eq 126 ] || [[ $out == *"Exec format error"* ]]; then
    if [ "$1" = i686 ]; then
      echo "this kernel runs no 32-bit programs (32-bit emulation is off)"
    else
      echo "this kernel cannot start $loader"
    fi
  else
    echo "$loader --version failed with exit code $rc: $out"
  fi
  return 0
}

lumora_runnable_width() {
  local width
  for width in ${LUMORA_WIDTHS:-i686 x86_64}; do
    if ! lumora_why_not_runnable "$width" >/dev/null; then
      echo "$width"
      return 0
    fi
  done
  echo "no width of ${LUMORA_WIDTHS:-i686 x86_64} runs here" >&2
  return 1
}
