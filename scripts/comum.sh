# Shared by the project's scripts: the packages the build, the demo and the
# tests need, the builds, and an installer that asks apt only for what is
# missing.

# The modules' build, their window, the tests' signing key and a virtual
# display: what the demo and the tests both need.
PACOTES_MODULOS=(
  cmake g++ make
  python3 python3-dev pybind11-dev
  python3-tk python3-cryptography
  xvfb xauth
)
# The demo's screenshot.
PACOTES_DEMO=(imagemagick)
# Only the tests: pytest, GoogleTest, the starter's cross-build (clang,
# lld-link, llvm-rc and the mingw-w64 headers and import libraries), wine and
# xdotool for the starter under wine, clang-format for the format check.
PACOTES_TESTES=(
  python3-pytest
  libgtest-dev libgmock-dev clang-format
  clang lld llvm mingw-w64-x86-64-dev
  wine wine64 xdotool
)

faltando() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || echo "$p"
  done
}

instalar_faltando() {
  local falta
  mapfile -t falta < <(faltando "$@")
  [ "${#falta[@]}" -eq 0 ] && return 0
  echo "installing: ${falta[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${falta[@]}"
}

# Everything: the modules, Quorvane.exe and the test-only parts.
construir() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORV_STARTER=ON -DQUORV_TESTES=ON &&
    cmake --build build -j"$(nproc)"
}

# The three modules in build/_lancador. A fresh build folder is configured
# without the starter and the test-only parts, which need the tests'
# packages; one that exists keeps what it was configured with.
construir_modulos() {
  local inicio=$SECONDS opcoes=()
  [ -f build/CMakeCache.txt ] || opcoes=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORV_STARTER=OFF -DQUORV_TESTES=OFF)
  echo "== configuring build/"
  cmake -S . -B build "${opcoes[@]}" || return 1
  echo "== building the modules (a few minutes the first time)"
  cmake --build build -j"$(nproc)" --target carregador vestrano lancador || return 1
  echo "== built in $((SECONDS - inicio)) s"
}

# Every C++ source formatted as .clang-format says; lists the files that are
# not and fails.
conferir_formato() {
  local fontes desvios
  mapfile -t fontes < <(find comum carregador vestrano lancador starter tests \
    -name '*.cpp' -o -name '*.hpp' -o -name '*.h' | sort)
  desvios=$(clang-format --dry-run --Werror "${fontes[@]}" 2>&1 | grep -o '^[^:]*:[0-9]*:[0-9]*: error' | cut -d: -f1 | sort -u)
  [ -z "$desvios" ] && return 0
  echo "not formatted (clang-format -i <file> formats it):"
  printf '  %s\n' $desvios
  return 1
}
