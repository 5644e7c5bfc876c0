#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building and testing the
# plug-in, the runner and the Windows DLLs. Installs only missing packages,
# and generates the decimal-comma locale that a settings test runs under.
#   scripts/setup.sh            Linux build, tests, runner
#   scripts/setup.sh --windows  also MinGW-w64 and Wine (64- and 32-bit), and
#                               where the kernel cannot run 32-bit x86
#                               programs, qemu's user-mode emulation of them
#   scripts/setup.sh --bench    also valgrind and the 32-bit x86 compiler
#                               (g++ -m32) for scripts/bench.sh
# The report page inlines the npm package uplot and is tested in Debian's
# Chromium through the npm package playwright-core: both are installed into
# node_modules/ by "npm ci" from package-lock.json, with Node.js and npm from
# Debian where the machine has none.
set -euo pipefail
cd "$(dirname "$0")/.."

want=(cmake ninja-build g++ clang libclang-rt-14-dev clang-format-14 googletest libgtest-dev
      libbenchmark-dev libcli11-dev libtomlplusplus-dev locales chromium)
command -v node >/dev/null || want+=(nodejs)
command -v npm >/dev/null || want+=(npm)
want_windows=(g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine64 wine32:i386)
want_bench=(valgrind g++-multilib)

case "${1:-}" in
  --windows) want+=("${want_windows[@]}") ;;
  --bench) want+=("${want_bench[@]}") ;;
esac

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"

# The number formats of the settings file must not follow the process locale:
# a test checks that under de_DE.UTF-8, whose decimal separator is a comma.
add_locale() {
  locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8' && return 0
  echo "Generating the locale de_DE.UTF-8"
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null ||
    echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen >/dev/null
}

# The npm packages of package-lock.json, installed again when the lock changed.
add_npm_packages() {
  if [[ -f node_modules/.ats-package-lock.json ]] &&
     cmp -s package-lock.json node_modules/.ats-package-lock.json; then
    return 0
  fi
  echo "Installing the npm packages of package-lock.json (npm ci)"
  npm ci --no-audit --no-fund --loglevel=error >/dev/null
  cp package-lock.json node_modules/.ats-package-lock.json
}

# 32-bit Wine, and so the x86 DLL's tests, need 32-bit x86 programs to run.
# Some kernels cannot run them ("Exec format error"); there qemu's user-mode
# emulator is registered with binfmt_misc for 32-bit x86 programs. It is not
# registered where they run natively: a binfmt_misc entry would take
# precedence over the kernel's own loader. Where it cannot be done, it says
# why, and scripts/test-windows.sh reports the x86 Wine tests as skipped.
binfmt=/proc/sys/fs/binfmt_misc
qemu=/usr/bin/qemu-i386-static
# ELF, 32-bit, little-endian, an executable or a shared object, machine i386.
i386_magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
i386_mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

runs_x86() { /usr/lib/wine/wine --version >/dev/null 2>&1; }

cannot_run_x86() {
  echo "WARNING: this machine cannot run 32-bit x86 programs: $*;" \
       "the x86 DLL's Wine tests will be skipped"
}

add_x86_emulation() {
  [[ -x /usr/lib/wine/wine ]] || return 0
  runs_x86 && return 0
  echo "This kernel cannot run 32-bit x86 programs: registering qemu's emulation of them"
  if [[ ! -e $binfmt/register ]] &&
     ! $sudo mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null; then
    cannot_run_x86 "binfmt_misc cannot be mounted on $binfmt"
    return 0
  fi
  if [[ ! -x $qemu ]]; then
    echo "Installing: qemu-user-static"
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends qemu-user-static >/dev/null ||
      { cannot_run_x86 "qemu-user-static cannot be installed"; return 0; }
  fi
  [[ $(cat "$binfmt/status") == enabled ]] || echo 1 | $sudo tee "$binfmt/status" >/dev/null
  if [[ -e $binfmt/qemu-i386 ]]; then
    echo 1 | $sudo tee "$binfmt/qemu-i386" >/dev/null
  else
    # F: the kernel opens the emulator now, so it is found in any mount namespace.
    printf '%s' ":qemu-i386:M::$i386_magic:$i386_mask:$qemu:F" |
      $sudo tee "$binfmt/register" >/dev/null 2>&1 ||
      { cannot_run_x86 "$binfmt/register refused the qemu-i386 entry"; return 0; }
  fi
  if runs_x86; then
    echo "32-bit x86 programs now run under $qemu ($binfmt/qemu-i386)"
  else
    cannot_run_x86 "32-bit Wine fails even under $qemu"
  fi
}

windows=false
[[ ${1:-} == --windows ]] && windows=true

if [[ ${#missing[@]} -eq 0 ]]; then
  add_locale
  add_npm_packages
  if $windows; then add_x86_emulation; fi
  exit 0
fi

if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
add_locale
add_npm_packages
if $windows; then add_x86_emulation; fi
