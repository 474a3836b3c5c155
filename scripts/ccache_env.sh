# Sourced (with $root set to the checkout) by every script that compiles the
# program. Compiles go through ccache when it is installed (setup.sh --test
# installs it), with every path inside the checkout hashed relative to it, so
# a fresh checkout, which is what CI starts from, reuses the objects of the
# last one instead of compiling the suite and both sanitizer builds again. The
# objects live in ccache's own folder outside the checkout, like the Windows
# libraries. A launcher the caller chose already stays.
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}"
  export CMAKE_C_COMPILER_LAUNCHER="${CMAKE_C_COMPILER_LAUNCHER:-ccache}"
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
fi
